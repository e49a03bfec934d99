#include "products/observer_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The share of a channel's values below its background: low enough that a
// burst over most of the grid leaves it on the quiet sky.
constexpr double kBackgroundQuantile = 0.1;
constexpr std::size_t kMostSampledPerRow = 256;
constexpr std::size_t kMostSampledCells = 16384;
// The colour levels: the bottom of the scale a little under the noise; the
// top at least six noise widths over its median (so pure noise never fills
// the whole scale), higher when more than one value in a thousand is above.
constexpr double kLowestLevelQuantile = 0.02;
constexpr double kOneSigmaBelowMedian = 0.1587;
constexpr double kNoiseWidthsToTop = 6;
constexpr double kTopLevelQuantile = 0.999;
constexpr std::size_t kMostBoxes = 256;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every `step`-th of the finite values among `count` from `first`.
std::vector<float> EveryFinite(const float* first, std::size_t count, std::size_t step) {
  std::vector<float> sample;
  sample.reserve(count / step + 1);
  std::size_t seen = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isfinite(first[i]) && seen++ % step == 0) sample.push_back(first[i]);
  }
  return sample;
}

// At most about `most` of the finite values among `count` from `first`,
// evenly spaced: among all positions while most of them hold a value (a
// file's picture), else among the values that are there (a day's picture
// is mostly gaps, and a few evenly spaced positions may all be bursts).
std::vector<float> FiniteSample(const float* first, std::size_t count, std::size_t most) {
  const std::size_t step = std::max<std::size_t>(1, count / most);
  std::vector<float> sample;
  sample.reserve(count / step + 1);
  for (std::size_t i = 0; i < count; i += step) {
    if (std::isfinite(first[i])) sample.push_back(first[i]);
  }
  if (step == 1 || 2 * sample.size() >= count / step) return sample;
  const auto isFinite = [](float v) { return std::isfinite(v); };
  const auto finite = static_cast<std::size_t>(std::count_if(first, first + count, isFinite));
  return EveryFinite(first, count, std::max<std::size_t>(1, finite / most));
}

// The value below which `share` of `values` lie; `values` is reordered and
// not empty. Values before `from` are already all at or below the asked
// one (an earlier call for a smaller share), so they are not searched again.
float Quantile(std::vector<float>& values, double share, std::size_t from = 0) {
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  from = std::min(from, at);
  std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(at),
                   values.end());
  return values[at];
}

std::size_t IndexOf(const std::vector<float>& values, double share) {
  return static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
}

std::vector<bool> MaskedRows(const PictureGrid& grid, const PictureMarks& marks) {
  std::vector<bool> masked(static_cast<std::size_t>(grid.rows), false);
  if (grid.channels.size() != masked.size()) return masked;
  std::vector<int> channels = marks.maskedChannels;
  std::sort(channels.begin(), channels.end());
  for (std::size_t r = 0; r < masked.size(); ++r) {
    masked[r] = std::binary_search(channels.begin(), channels.end(), grid.channels[r]);
  }
  return masked;
}

void SubtractBackgrounds(PictureGrid& grid, const std::vector<bool>& masked) {
  const auto columns = static_cast<std::size_t>(grid.columns);
  for (std::size_t r = 0; r < masked.size(); ++r) {
    float* row = grid.values.data() + r * columns;
    if (masked[r]) {
      std::fill(row, row + columns, kNaN);
      continue;
    }
    std::vector<float> sample = FiniteSample(row, columns, kMostSampledPerRow);
    if (sample.empty()) continue;
    const float background = Quantile(sample, kBackgroundQuantile);
    for (std::size_t c = 0; c < columns; ++c) row[c] -= background;
  }
}

void StretchLevels(PictureGrid& grid) {
  std::vector<float> sample = FiniteSample(grid.values.data(), grid.values.size(), kMostSampledCells);
  if (sample.empty()) {
    grid.low = 0, grid.high = 1;
    return;
  }
  // In rising order, each search starting where the one before found its value.
  const float low = Quantile(sample, kLowestLevelQuantile);
  const float belowMedian = Quantile(sample, kOneSigmaBelowMedian, IndexOf(sample, kLowestLevelQuantile) + 1);
  const float median = Quantile(sample, 0.5, IndexOf(sample, kOneSigmaBelowMedian) + 1);
  const float top = Quantile(sample, kTopLevelQuantile, IndexOf(sample, 0.5) + 1);
  const float noiseWidth = median - belowMedian;
  grid.low = low;
  grid.high = std::max(median + static_cast<float>(kNoiseWidthsToTop) * noiseWidth, top);
  if (!(grid.high > grid.low)) grid.high = grid.low + 1;
}

// Per column the sum of the clean channels' values; NaN where none has one.
std::vector<float> SummedFlux(const PictureGrid& grid) {
  const auto columns = static_cast<std::size_t>(grid.columns);
  std::vector<float> flux(columns, kNaN);
  for (std::size_t r = 0; r < static_cast<std::size_t>(grid.rows); ++r) {
    const float* row = grid.values.data() + r * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      if (std::isnan(row[c])) continue;
      flux[c] = std::isnan(flux[c]) ? row[c] : flux[c] + row[c];
    }
  }
  return flux;
}

std::vector<BoxMark> Boxes(const PictureGrid& grid, const std::vector<EventBox>& events) {
  std::vector<BoxMark> boxes;
  if (grid.timeAxis != TimeAxis::Clock || !grid.date) return boxes;
  const std::int64_t midnightMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(DaysOf(*grid.date).time_since_epoch()).count();
  for (const EventBox& event : events) {
    const double start = static_cast<double>(event.startMs - midnightMs) / 1000.0;
    const double end = static_cast<double>(event.endMs - midnightMs) / 1000.0;
    if (!(end >= grid.timeStart && start <= grid.timeEnd) || boxes.size() == kMostBoxes) continue;
    boxes.push_back({std::max(start, grid.timeStart), std::min(end, grid.timeEnd),
                     std::min(event.lowMHz, event.highMHz), std::max(event.lowMHz, event.highMHz), event.type});
  }
  return boxes;
}

}  // namespace

void ShowForObserver(PictureGrid& grid, const PictureMarks& marks) {
  if (grid.values.size() != static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows)) return;
  grid.maskedRows = MaskedRows(grid, marks);
  SubtractBackgrounds(grid, grid.maskedRows);
  StretchLevels(grid);
  grid.flux = SummedFlux(grid);
  grid.boxes = Boxes(grid, marks.events);
  grid.title += "   background subtracted";
}

PictureGrid InStyle(PictureGrid grid, PictureStyle style, const PictureMarks& marks) {
  if (style == PictureStyle::Observer) ShowForObserver(grid, marks);
  return grid;
}
