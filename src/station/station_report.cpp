// The station's report of itself, once a second of its main cycle, gathered
// from its parts for those who show it elsewhere.
#include "station/station_report.h"

#include <algorithm>
#include <filesystem>

#include "acquisition/spectrogram_cells.h"
#include "base/format_text.h"
#include "station/station.h"

namespace {

// A position as the station file writes it, "E,8.11"; empty when none was given.
std::string PositionText(char code, float degrees) {
  return code == 0 ? std::string() : FormatText("%c,%g", code, static_cast<double>(degrees));
}

}  // namespace

bool StationReporting::due(std::chrono::milliseconds monotonic) {
  if (listeners_.empty()) return false;
  const auto second = std::chrono::duration_cast<std::chrono::seconds>(monotonic).count();
  if (lastSecond_ == second) return false;
  lastSecond_ = second;
  return true;
}

void StationReporting::deliver(const StationReport& report) const {
  for (StationReportListener* listener : listeners_) listener->stationReported(report);
}

void Station::reportToListeners() {
  if (reporting_.due(clockSnapshot_.monotonic)) reporting_.deliver(report());
}

StationReport Station::report() const {
  const StationConfig& s = settings();
  StationReport r;
  r.takenAt = static_cast<double>(clockSnapshot_.epochMilliseconds()) / 1000.0;
  r.instrument = s.instrument.str();
  r.origin = s.origin.str();
  r.longitude = PositionText(s.longitudeCode, s.longitude);
  r.latitude = PositionText(s.latitudeCode, s.latitude);
  r.height = FormatText("%g", static_cast<double>(s.height));
  r.activity = MeasurementActivity(static_cast<int>(measurementState()), recorder_.isOverviewRunning());
  r.program = operating_.program().name.str();
  r.focusCode = operating_.focusCode();
  r.filesToday = recorder_.fitsFilesToday();
  r.figures = healthFigures();
  r.metrics = FormatMetrics(r.figures);
  r.outputFolders = ProductFolders::Of(s, std::filesystem::current_path());
  if (automatic_.isAutomatic()) r.nextEntry = automatic_.nextEntry();

  // The newest complete sweep, each sample at its own sweep position, as the spectrum window draws it.
  const FrequencyProgram& program = acquisition_.program();
  const DisplayRings& rings = acquisition_.buffers().rings;
  const int channels = std::min(program.channelsPerSweep.load(), static_cast<int>(program.channelFrequency.size()));
  if (rings.xyzPosition.size() == rings.xyz.size()) {
    for (const SpectrogramCell& cell : SpectrogramCells(rings.xyzPosition, rings.xyzWrite, channels, 1)) {
      const std::optional<std::int32_t> raw = rings.rawValueOf(cell.slot);
      if (!raw) continue;
      r.spectrum.push_back({program.channelFrequency[static_cast<std::size_t>(cell.row)], static_cast<double>(*raw)});
    }
  }
  if (!r.spectrum.empty()) r.spectrumTime = r.figures.lastSampleTime;
  r.log = hostLog_.recentLines();
  return r;
}
