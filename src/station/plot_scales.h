#pragma once
// The arithmetic of the live plots that does not depend on a drawing
// toolkit: the spectrogram's colour scale (shared with the data pictures),
// the light curve's adaptive range and the conversion from digits to dB.
// Pure functions, any thread.
#include <cstdint>
#include <span>

#include "products/colour_scale.h"  // the spectrogram's colour scale, ValueToColor

// dB per digit of a raw sample: 2500 mV over 256 x divisor digits, divided by
// the detector sensitivity (mV per dB). Single precision, as the axes use it.
float DbPerDigit(int sampleDivisor, float detectorSens);

// The light-curve window's vertical range in raw digits.
struct LightcurveRange {
  std::int32_t lo = 0;
  std::int32_t hi = 0;
};

// The range of the written (positive) values of the ring, widened evenly
// until it spans at least 64 x divisor digits, with lo raised by one when the
// span is not a multiple of 8. An empty ring gives 384 .. 640 (divisor 4).
LightcurveRange FindLightcurveRange(std::span<const std::int32_t> ring, int sampleDivisor);
