#pragma once
// Per channel a running background level and noise, learnt only from the
// samples the caller calls quiet.
//
// The level moves towards each quiet sample by a step that is clipped to
// 1.5 noise, so no single sample, however strong, moves it by more than a
// small part of the noise; the noise is the running mean of the clipped
// absolute departure from the level, scaled to a standard deviation. Both
// learn fast (plain means) over the first samples, then with the time
// constants given. Memory: a few numbers per channel. One thread.
#include <cstdint>
#include <vector>

class ChannelBackgrounds {
 public:
  static constexpr float kMinNoise = 0.3f;  // display steps: a quieter channel is one the bytes cannot resolve

  // Forgets everything; `levelSamples` and `noiseSamples` are the time
  // constants in samples.
  void reset(int channels, double levelSamples, double noiseSamples);

  // How far `value` stands above channel c's background, in its noise.
  float sigmaAbove(int c, float value) const { return (value - level_[c]) / noise_[c]; }
  void learn(int c, float value);
  // Moves channel c's level by `noises` of its noise.
  void shift(int c, float noises) { level_[c] += noises * noise_[c]; }

  float level(int c) const { return level_[c]; }
  float noise(int c) const { return noise_[c]; }

 private:
  std::vector<float> level_, noise_;
  std::vector<std::uint32_t> samples_;
  float levelRate_ = 0, noiseRate_ = 0;
};
