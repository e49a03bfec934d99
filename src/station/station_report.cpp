// The station's report of itself, once a second of its main cycle, gathered
// from its parts for those who show it elsewhere.
#include "station/station_report.h"

#include <algorithm>
#include <filesystem>

#include "acquisition/spectrogram_cells.h"
#include "base/format_text.h"

std::string PositionText(char code, float degrees) {
  // Six significant digits hide the float's rounding: 'E' with 8.11f gives "E,8.11".
  return code == 0 ? std::string() : FormatText("%c,%g", code, static_cast<double>(degrees));
}

std::vector<StationReport::SpectrumPoint> NewestSweep(const FrequencyProgram& program, const LiveView& view) {
  std::vector<StationReport::SpectrumPoint> sweep;
  const int channels = std::min(program.channelsPerSweep, static_cast<int>(program.channelFrequency.size()));
  if (channels <= 0 || view.recentSweepPositions().size() != view.recentDisplayBytes().size()) return sweep;
  // The newest two sweeps: a measurement that began within a receiver's sweep
  // stores its first sweep from a later channel on, and that one is passed over.
  const std::vector<SpectrogramCell> cells =
      SpectrogramCells(view.recentSweepPositions(), view.displayWrite(), channels, 2);
  for (int column = 1; column >= 0 && sweep.empty(); --column) {
    for (const SpectrogramCell& cell : cells) {
      if (cell.column != column) continue;
      const std::optional<std::int32_t> raw = view.rawValueOf(cell.slot);
      if (!raw) break;
      sweep.push_back({program.channelFrequency[static_cast<std::size_t>(cell.row)], static_cast<double>(*raw)});
    }
    if (static_cast<int>(sweep.size()) != channels) sweep.clear();
  }
  return sweep;
}

bool StationReporting::due(std::chrono::milliseconds monotonic) {
  // Returns before lastSecond_ is touched, so the first listener gets its report at the next call.
  if (listeners_.empty()) return false;
  const auto second = std::chrono::duration_cast<std::chrono::seconds>(monotonic).count();
  // Whole seconds are compared, not elapsed time: 1999 ms and 2000 ms are both due, 2000 ms and
  // 2999 ms give one report.
  if (lastSecond_ == second) return false;
  lastSecond_ = second;
  return true;
}

void StationReporting::deliver(const StationReport& report) const {
  for (StationReportListener* listener : listeners_) listener->stationReported(report);
}
