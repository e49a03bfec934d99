/*
 * Turns raw sample digits and axis ranges into the numbers a plot is drawn with. The tick
 * functions work in a chain: RoundStep or NextRoundStep picks a step, TickValues lists its
 * multiples, and StepDecimals says how many decimals tell them apart. These compare with small
 * relative tolerances, because steps such as 0.1 have no exact binary form.
 */
#include "gui/plot_scales.h"

#include <algorithm>
#include <cmath>

float DbPerDigit(int sampleDivisor, float detectorSens) {
  return 2500.0f / (256.0f * static_cast<float>(sampleDivisor)) / detectorSens;
}

LightcurveRange FindLightcurveRange(std::span<const std::int32_t> ring, int sampleDivisor) {
  LightcurveRange range{1024, 0};
  for (const std::int32_t v : ring) {
    if (v <= 0) continue;  // never written, or emptied
    if (v > range.hi) range.hi = v;
    if (v < range.lo) range.lo = v;
  }
  // Empty ring, divisor 4: the minimum span is 256 and the present one -1024, so steps = (256 +
  // 1024 + 1) / 2 = 640, which gives lo = 384 and hi = 640.
  const std::int32_t minimumSpan = 64 * sampleDivisor;
  if (range.hi - range.lo < minimumSpan) {
    // Widened by the same amount on both sides, one step at a time.
    const std::int32_t steps = (minimumSpan - (range.hi - range.lo) + 1) / 2;
    range.lo -= steps;
    range.hi += steps;
  }
  if ((range.hi - range.lo) % 8 > 0) ++range.lo;
  return range;
}

double RoundStep(double minimum) {
  if (!(minimum > 0.0)) return 1e-6;
  double decade = std::pow(10.0, std::floor(std::log10(minimum)));
  // log10 may land a hair off for exact powers of ten.
  if (decade > minimum) decade /= 10.0;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    // For a minimum of 0.3 the decade is 0.1, and the factors give 0.1, 0.2, then 0.5, which is
    // returned. The 1e-9 slack keeps a minimum that is already round from jumping a step.
    if (factor * decade >= minimum * (1.0 - 1e-9)) return factor * decade;
  }
  return 10.0 * decade;
}

double NextRoundStep(double step) { return RoundStep(step * 1.0001); }

std::vector<double> TickValues(double lo, double hi, double step) {
  std::vector<double> ticks;
  constexpr double kMostTicks = 100000.0;
  if (!(step > 0.0) || !(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  if ((hi - lo) / step > kMostTicks) return ticks;
  const double tolerance = step * 1e-6;
  // Multiplying a whole n by the step keeps rounding errors from adding up along the axis.
  for (double n = std::ceil((lo - tolerance) / step); n * step <= hi + tolerance; n += 1.0) {
    const double value = n * step;
    ticks.push_back(std::abs(value) < tolerance ? 0.0 : value);  // no "-0"
  }
  return ticks;
}

int StepDecimals(double step) {
  int decimals = 0;
  while (decimals < 6 && std::abs(step - std::round(step)) > step * 1e-6) {
    step *= 10.0;
    ++decimals;
  }
  return decimals;
}

std::optional<double> FractionalIndex(std::span<const float> marks, double value) {
  if (marks.empty()) return std::nullopt;
  if (marks.size() == 1) return value == marks[0] ? std::optional<double>(0.0) : std::nullopt;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    if (!(marks[i] > marks[i - 1])) return std::nullopt;
  }
  if (value < marks.front() || value > marks.back()) return std::nullopt;
  // Marks 10, 20, 40 and value 25: i = 2, and the result is 1 + 5 / 20 = 1.25.
  const auto above = std::lower_bound(marks.begin(), marks.end(), static_cast<float>(value));
  const std::size_t i = static_cast<std::size_t>(above - marks.begin());
  if (i == 0) return 0.0;
  const double from = marks[i - 1];
  return static_cast<double>(i - 1) + (value - from) / (static_cast<double>(marks[i]) - from);
}
