/*
 * Turns sweep-ordered display bytes into image pixels in two stages. PrepareSpectrogram copies the
 * bytes, clears what the file did not store and adds the housekeeping bytes; BuildFitsImage then
 * turns sweeps into channel rows, converting each digit through a table built for its row. Both
 * stages need the same channels, columns and sample bounds, because the second clears unstored
 * positions again but spares the housekeeping ones. They share no state beyond their arguments.
 */
#include "products/fits_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

// PrepareSpectrogram writes out its fill count 6 and its indices 7 and 6 separately, so a change
// here has to be carried there too.
constexpr int kHousekeepingPositions = 8;

// Positions 0..7 of every column carry housekeeping bytes only when the
// sweep has channels beyond them to average.
int HousekeepingPositions(int channels) { return channels > kHousekeepingPositions ? kHousekeepingPositions : 0; }

// Number of positions of the last column that hold samples of this file.
int StoredInLastColumn(int channels, int columns, int storedSamples) {
  if (storedSamples < 0) return channels;
  // With 200 channels, 3 columns and 450 stored samples this is 450 - 400 = 50 positions. The
  // 64-bit product cannot overflow where an int might, and the clamp turns a count ending before
  // the last column into 0.
  const long long stored = storedSamples - static_cast<long long>(columns - 1) * channels;
  return static_cast<int>(std::clamp<long long>(stored, 0, channels));
}

// Number of positions of the first column before the file's first sample.
int UnstoredInFirstColumn(int channels, int firstStoredSample) { return std::clamp(firstStoredSample, 0, channels); }

// Fractions are cut off, not rounded; infinity and NaN fail the comparison and give 255, so the
// cast only sees values that fit.
std::uint16_t ClipToPixel(float value) {
  // The calibrated scales never go below 0 (their arguments are clamped first),
  // but they can exceed what an 8-bit pixel holds.
  return value < 255.0f ? static_cast<std::uint16_t>(value) : 255;
}

std::uint16_t FluxDensityPixel(std::uint8_t digit, const CalibrationRecord& cal) {
  float decades = (static_cast<float>(digit) - cal.c2) / cal.c3;
  if (!(decades >= 0.43f)) decades = 0.43f;  // also catches 0/0
  if (decades > 5.65f) decades = 5.65f;
  float sfu = (std::pow(10.0f, decades) - cal.c5) * cal.c4;
  // The floor keeps the logarithm's argument at 1 or more, so the lowest pixel is 0; 90 sfu gives
  // 45 * log10(100) = 90.
  if (!(sfu >= -9.0f)) sfu = -9.0f;
  return ClipToPixel(45.0f * std::log10(sfu + 10.0f));
}

std::uint16_t AntennaTemperaturePixel(std::uint8_t digit, const CalibrationRecord& cal) {
  float decades = (static_cast<float>(digit) - cal.c2) / cal.c3;
  if (!(decades >= 0.43f)) decades = 0.43f;
  if (decades > 6.3f) decades = 6.3f;
  float kelvin = std::pow(10.0f, decades) * 290.0f - cal.c5;
  // The floor makes 17 the lowest pixel: 40 * log10(2.7) + 0.5 is about 17.75, then cut off. The
  // added 0.5 rounds to nearest, unlike the flux scale.
  if (!(kelvin >= 2.7f)) kelvin = 2.7f;
  return ClipToPixel(40.0f * std::log10(kelvin) + 0.5f);
}

enum class PixelScale { RawDigits, FluxDensity, AntennaTemperature };

PixelScale ScaleFor(char mmode, const CalibrationTable* calibration) {
  const bool calibrated = calibration != nullptr && calibration->calibrationLoaded;
  if (calibrated && mmode == '2') return PixelScale::FluxDensity;
  if (calibrated && mmode == '1') return PixelScale::AntennaTemperature;
  return PixelScale::RawDigits;
}

const char* UnitOf(PixelScale scale, char mmode) {
  switch (scale) {
    case PixelScale::FluxDensity:
      return "45*log(sfu+10)";
    case PixelScale::AntennaTemperature:
      return "40*log(Tant)";
    case PixelScale::RawDigits:
      // On null the writer leaves BUNIT out of the header.
      return mmode == '3' ? "digits" : nullptr;
  }
  return nullptr;
}

// A pixel depends only on the digit and the row's calibration record, so each
// row is converted through a table of its 256 possible pixels.
using RowTable = std::array<std::uint16_t, 256>;

RowTable TableForRow(PixelScale scale, const CalibrationTable* calibration, int row) {
  RowTable table;
  // Starts as the identity, so returning early leaves digits unchanged. The raw-digit test must
  // precede the record lookup, since calibration may be null then.
  std::iota(table.begin(), table.end(), std::uint16_t{0});
  if (scale == PixelScale::RawDigits || row >= CalibrationTable::kMaxRecords) return table;
  const CalibrationRecord& cal = calibration->records[static_cast<std::size_t>(row)];
  for (int digit = 0; digit < 256; ++digit) {
    const auto d = static_cast<std::uint8_t>(digit);
    table[d] = scale == PixelScale::FluxDensity ? FluxDensityPixel(d, cal) : AntennaTemperaturePixel(d, cal);
  }
  return table;
}

}  // namespace

std::vector<std::uint8_t> PrepareSpectrogram(std::span<const std::uint8_t> samples, int channels, int columns,
                                             int firstStoredSample, int storedSamples, std::uint32_t agclevel) {
  const auto stride = static_cast<std::size_t>(channels);
  // Needs columns of at least 1 and enough samples; neither is checked here.
  const auto first = samples.first(stride * static_cast<std::size_t>(columns));
  std::vector<std::uint8_t> buffer(first.begin(), first.end());
  // Both clearings precede the averaging, so unstored positions count as 0 in the mean while the
  // divisor stays the same.
  std::fill_n(buffer.begin(), UnstoredInFirstColumn(channels, firstStoredSample), std::uint8_t{0});
  const auto lastColumn = std::span(buffer).subspan(static_cast<std::size_t>(columns - 1) * stride, stride);
  std::fill(lastColumn.begin() + StoredInLastColumn(channels, columns, storedSamples), lastColumn.end(),
            std::uint8_t{0});

  if (HousekeepingPositions(channels) == 0) return buffer;
  for (int j = 0; j < columns; ++j) {
    const auto column = std::span(buffer).subspan(static_cast<std::size_t>(j) * stride, stride);
    const int sum = std::accumulate(column.begin() + kHousekeepingPositions, column.end(), 0);
    // With 10 channels holding 5 and 6 at positions 8 and 9, 11 / 2 + 0.5 gives 6.
    const auto mean = static_cast<int>(static_cast<double>(sum) / (channels - kHousekeepingPositions) + 0.5);
    column[7] = static_cast<std::uint8_t>(mean);
    column[6] = static_cast<std::uint8_t>(agclevel);
    std::fill_n(column.begin(), 6, static_cast<std::uint8_t>(j % 255));
  }
  return buffer;
}

FitsImage BuildFitsImage(std::span<const std::uint8_t> buffer, int channels, int columns, int firstStoredSample,
                         int storedSamples, char mmode, const CalibrationTable* calibration) {
  const PixelScale scale = ScaleFor(mmode, calibration);
  FitsImage image;
  image.bunit = UnitOf(scale, mmode);
  image.pixels.resize(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns));

  const auto stride = static_cast<std::size_t>(channels);
  const auto width = static_cast<std::size_t>(columns);
  for (int row = 0; row < channels; ++row) {
    const RowTable table = TableForRow(scale, calibration, row);
    // With 200 channels, row 0 reads position 199 and row 199 reads position 0.
    const std::size_t position = stride - 1 - static_cast<std::size_t>(row);
    std::uint16_t* out = image.pixels.data() + static_cast<std::size_t>(row) * width;
    for (std::size_t j = 0; j < width; ++j) out[j] = table[buffer[j * stride + position]];
  }

  // Clearing is repeated after conversion because a calibrated scale can map digit 0 to a nonzero
  // pixel.
  const int firstUnstored =
      std::max(StoredInLastColumn(channels, columns, storedSamples), HousekeepingPositions(channels));
  for (int position = firstUnstored; position < channels; ++position) {
    image.pixels[static_cast<std::size_t>(channels - 1 - position) * width + width - 1] = 0;
  }
  const int unstoredBefore = UnstoredInFirstColumn(channels, firstStoredSample);
  for (int position = HousekeepingPositions(channels); position < unstoredBefore; ++position) {
    image.pixels[static_cast<std::size_t>(channels - 1 - position) * width] = 0;
  }

  // Runs last so that the cleared pixels count towards the minimum.
  for (const std::uint16_t pixel : image.pixels) {
    image.dataMin = std::min<long>(image.dataMin, pixel);
    image.dataMax = std::max<long>(image.dataMax, pixel);
  }
  return image;
}
