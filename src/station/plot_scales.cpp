#include "station/plot_scales.h"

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
