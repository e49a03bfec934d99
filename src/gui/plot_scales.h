#pragma once
// The arithmetic of the live plots that does not depend on a drawing
// toolkit: the spectrogram's colour scale (shared with the data pictures),
// the light curve's adaptive range, the conversion from digits
// to dB and the round tick steps of the axes. Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "acquisition/live_view.h"  // the display rings drawn from
#include "acquisition/spectrogram_cells.h"    // the walk over them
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

// --- axis ticks ---------------------------------------------------------

// The smallest step of the form 1, 2 or 5 x 10^n that is at least `minimum`
// (1e-6 for a minimum that is not positive).
double RoundStep(double minimum);

// The round step after `step`: 1 -> 2 -> 5 -> 10 -> 20 ...
double NextRoundStep(double step);

// The multiples of `step` from `lo` to `hi` (both included), ascending;
// none for a range that is not finite or would need more than 100000.
std::vector<double> TickValues(double lo, double hi, double step);

// Decimal places that tell the multiples of `step` apart (0 for whole steps).
int StepDecimals(double step);

// Where `value` lies among ascending `marks` (mark i at position i), by
// linear interpolation; none when the marks do not ascend, or the value lies
// outside them.
std::optional<double> FractionalIndex(std::span<const float> marks, double value);
