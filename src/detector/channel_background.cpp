#include "detector/channel_background.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLevelClip = 1.5f;   // noise: a Huber step, robust and nearly as quick as the mean
constexpr float kNoiseClip = 3.0f;   // noise: departures beyond are no noise
// Mean of min(|x|, 3) over a unit normal distribution.
constexpr float kClippedDeviationPerSigma = 0.7971f;
constexpr float kFirstNoise = 2.0f;  // display steps, before a channel has told its own

}  // namespace

void ChannelBackgrounds::reset(int channels, double levelSamples, double noiseSamples) {
  const auto n = static_cast<std::size_t>(std::max(channels, 0));
  level_.assign(n, 0.0f);
  noise_.assign(n, kFirstNoise);
  samples_.assign(n, 0);
  levelRate_ = static_cast<float>(1.0 / std::max(levelSamples, 1.0));
  noiseRate_ = static_cast<float>(1.0 / std::max(noiseSamples, 1.0));
}

void ChannelBackgrounds::learn(int c, float value) {
  // Past the first samples only the time constants count.
  const std::uint32_t n = samples_[c] = std::min<std::uint32_t>(samples_[c] + 1, 1u << 20);
  if (n == 1) {
    level_[c] = value;
    return;
  }
  const float mean = 1.0f / static_cast<float>(n);
  const float departure = value - level_[c];
  const float noise = noise_[c];
  level_[c] += std::max(mean, levelRate_) * std::clamp(departure, -kLevelClip * noise, kLevelClip * noise);
  const float deviation = std::min(std::fabs(departure), kNoiseClip * noise) / kClippedDeviationPerSigma;
  noise_[c] = std::max(kMinNoise, noise + std::max(mean, noiseRate_) * (deviation - noise));
}
