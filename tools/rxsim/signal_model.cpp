/*
 * Computes simulated detector readings by adding a quiet level, a sky signal and seeded noise,
 * then rounding and limiting the sum. The sky signal comes from the scene if one was given,
 * otherwise from a drifting burst placed by the seed. Nothing is stored between calls, so samples
 * can be asked for in any order.
 */
#include "rxsim/signal_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rxsim/scene.h"
#include "rxsim/seeded_random.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

// How high the Sun stands, 0 at night, 1 at local noon.
double Daylight(double seconds) {
  // Hours 6, 12 and 18 give 0, 1 and 0; the negative half of the sine is night and is cut to 0.
  const double hour = std::fmod(seconds, kSecondsPerDay) / 3600.0;
  return std::max(0.0, std::sin(std::numbers::pi * (hour - 6.0) / 12.0));
}

}  // namespace

double SignalModel::quietLevel(double frequencyMHz, double seconds) const {
  // Galactic background, strongest at the bottom of the band.
  const double background = 120.0 * std::exp(-(frequencyMHz - kBandLowMHz) / 150.0);
  // The receiver's gain is not flat across the band.
  const double ripple = 25.0 * std::sin(frequencyMHz / 37.0);
  const double sun = 80.0 * Daylight(seconds);
  return 300.0 + background + ripple + sun;
}

std::optional<double> SignalModel::burstFrontMHz(double seconds) const {
  const double slot = std::floor(seconds / kBurstSpacingSeconds);
  // The random offset stays below 300 - 8 = 292 s, so a burst ends within its own slot and
  // neighbouring slots need no check.
  const double start =
      slot * kBurstSpacingSeconds + Uniform(Key(seed_, static_cast<std::uint64_t>(slot), 1)) *
                                        (kBurstSpacingSeconds - kBurstSeconds);
  const double progress = (seconds - start) / kBurstSeconds;
  // Halfway through, the front is at 870 * sqrt(45 / 870), about 198 MHz.
  if (progress < 0.0 || progress >= 1.0) return std::nullopt;
  // Drifts evenly in the logarithm of frequency, as a falling electron beam does.
  return kBandHighMHz * std::pow(kBandLowMHz / kBandHighMHz, progress);
}

double SignalModel::burstLevel(double frequencyMHz, double seconds) const {
  const std::optional<double> front = burstFrontMHz(seconds);
  if (!front) return 0.0;
  const double slot = std::floor(seconds / kBurstSpacingSeconds);
  // Uses the same slot as burstFrontMHz, but key 2 instead of 1, so strength (150 to 400) is drawn
  // separately from start time.
  const double strength = 150.0 + 250.0 * Uniform(Key(seed_, static_cast<std::uint64_t>(slot), 2));
  const double distance = std::log(std::max(frequencyMHz, 1.0) / *front) / 0.08;  // 8 % wide in frequency
  return strength * std::exp(-distance * distance);
}

double SignalModel::noise(double frequencyMHz, double seconds) const {
  // Rounding to whole kHz and microseconds gives tiny floating-point differences the same key,
  // barring values at a rounding edge.
  const auto f = static_cast<std::uint64_t>(std::llround(frequencyMHz * 1000.0));
  const auto t = static_cast<std::uint64_t>(std::llround(seconds * 1000000.0));
  const std::uint64_t key = Key(seed_, f, t);
  // Box-Muller from two independent uniforms.
  const double u1 = 1.0 - Uniform(key);
  const double u2 = Uniform(key ^ 0x5DEECE66Dull);
  return kNoiseDigits * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

std::uint16_t SignalModel::sample(double frequencyMHz, double seconds) const {
  const double sky = scene_ ? scene_->level(frequencyMHz, seconds) : burstLevel(frequencyMHz, seconds);
  return Digits(quietLevel(frequencyMHz, seconds) + sky + noise(frequencyMHz, seconds));
}

void SignalModel::sweep(std::span<const double> frequenciesMHz, double seconds, double spacing,
                        std::span<std::uint16_t> out) const {
  // Elements of `out` beyond the shorter span are left untouched.
  const std::size_t n = std::min(frequenciesMHz.size(), out.size());
  if (!scene_) {
    for (std::size_t p = 0; p < n; ++p) out[p] = sample(frequenciesMHz[p], seconds + static_cast<double>(p) * spacing);
    return;
  }
  // The scene's events are looked up once for the sweep, not per sample.
  const std::vector<SceneEvent> events = scene_->eventsDuring(seconds, seconds + static_cast<double>(n) * spacing);
  for (std::size_t p = 0; p < n; ++p) {
    const double f = frequenciesMHz[p], t = seconds + static_cast<double>(p) * spacing;
    double sky = 0;
    for (const SceneEvent& e : events) sky += e.level(f, t);
    // Must add the same terms as `sample`, or the two would disagree.
    out[p] = Digits(quietLevel(f, t) + sky + noise(f, t));
  }
}

std::uint16_t SignalModel::Digits(double level) {
  // Limits before narrowing, since 16 bits would wrap: -3 becomes 0, 1040 becomes 1023.
  return static_cast<std::uint16_t>(std::clamp(std::lround(level), 0l, static_cast<long>(kMaxRaw)));
}
