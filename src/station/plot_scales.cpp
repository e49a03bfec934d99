#include "station/plot_scales.h"

#include <cmath>

Rgb ValueToColor(float x) {
  const float a = 5.0f * x;
  const auto ramp = [](float t) { return static_cast<std::uint8_t>(static_cast<int>(t * 255.0f)); };
  // NaN and everything outside 0 .. 1 falls through to red.
  if (!(x >= 0.0f && x < 1.0f)) return {255, 0, 0};
  switch (static_cast<int>(std::floor(a))) {
    case 0: return {ramp(1.0f - a), 0, 255};
    case 1: return {0, ramp(a - 1.0f), 255};
    case 2: return {0, 255, ramp(3.0f - a)};
    case 3: return {ramp(a - 3.0f), 255, 0};
    case 4: return {255, ramp(5.0f - a), 0};
    default: return {255, 0, 0};
  }
}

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
