#pragma once
// What the simulated receiver's detector sees: the quiet Sun over the
// galactic background, a slow daily trend, seeded noise and now and then a
// burst whose front drifts from the top of the band to the bottom; or, in
// place of those bursts, a scene of bursts and interference.
//
// No I/O and no clock: every value is a pure function of the seed, the
// frequency and the time passed in, so the same call always gives the same
// sample. Safe to share between threads (nothing is mutated).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class Scene;

class SignalModel {
 public:
  static constexpr int kMaxRaw = 1023;                // the detector's 10-bit range
  static constexpr double kBandLowMHz = 45.0;
  static constexpr double kBandHighMHz = 870.0;
  static constexpr double kBurstSpacingSeconds = 300.0;  // one burst in every such slot
  static constexpr double kBurstSeconds = 8.0;           // drift from the top to the bottom of the band
  static constexpr double kNoiseDigits = 6.0;            // standard deviation of the detector noise

  explicit SignalModel(std::uint32_t seed, std::shared_ptr<const Scene> scene = nullptr)
      : seed_(seed), scene_(std::move(scene)) {}

  // Noise-free level at `frequencyMHz` and `seconds` (seconds since local
  // midnight of the first day; later days simply continue counting), in raw digits.
  double quietLevel(double frequencyMHz, double seconds) const;
  // Where the front of the burst in progress is, if one is.
  std::optional<double> burstFrontMHz(double seconds) const;
  // One detector reading: quiet level, burst and noise, within 0 … kMaxRaw.
  std::uint16_t sample(double frequencyMHz, double seconds) const;
  // The samples of one sweep at once, the same as `sample` gives one by one:
  // position p at `frequenciesMHz[p]` and `seconds` + p x `spacing`.
  void sweep(std::span<const double> frequenciesMHz, double seconds, double spacing,
             std::span<std::uint16_t> out) const;
  // The detector noise alone.
  double noise(double frequencyMHz, double seconds) const;
  // A level in digits as the detector reports it, within 0 … kMaxRaw.
  static std::uint16_t Digits(double level);

 private:
  double burstLevel(double frequencyMHz, double seconds) const;

  std::uint32_t seed_;
  std::shared_ptr<const Scene> scene_;  // in place of the bursts above; null: those
};
