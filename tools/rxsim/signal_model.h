#pragma once
// What the simulated receiver's detector sees: the quiet Sun over the
// galactic background, a slow daily trend, seeded noise and now and then a
// burst whose front drifts from the top of the band to the bottom.
//
// No I/O and no clock: every value is a pure function of the seed, the
// frequency and the time passed in, so the same call always gives the same
// sample. Safe to share between threads (nothing is mutated).
#include <cstdint>
#include <optional>

class SignalModel {
 public:
  static constexpr int kMaxRaw = 1023;                // the detector's 10-bit range
  static constexpr double kBandLowMHz = 45.0;
  static constexpr double kBandHighMHz = 870.0;
  static constexpr double kBurstSpacingSeconds = 300.0;  // one burst in every such slot
  static constexpr double kBurstSeconds = 8.0;           // drift from the top to the bottom of the band

  explicit SignalModel(std::uint32_t seed) : seed_(seed) {}

  // Noise-free level at `frequencyMHz` and `seconds` (seconds since local
  // midnight of the first day; later days simply continue counting), in raw digits.
  double quietLevel(double frequencyMHz, double seconds) const;
  // Where the front of the burst in progress is, if one is.
  std::optional<double> burstFrontMHz(double seconds) const;
  // One detector reading: quiet level, burst and noise, within 0 … kMaxRaw.
  std::uint16_t sample(double frequencyMHz, double seconds) const;

 private:
  double burstLevel(double frequencyMHz, double seconds) const;
  double noise(double frequencyMHz, double seconds) const;

  std::uint32_t seed_;
};
