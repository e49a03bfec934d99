#pragma once
// What the station says of itself while it runs, renewed from its main
// cycle: the watchdog ping and the one-line status for the service manager,
// and the figures of the metrics file.
//
// Time is the main cycle's (the station's injected clock): nothing here
// reads a clock of its own. One thread, the main cycle's.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_level.h"
#include "service/metrics_file.h"
#include "service/service_notifier.h"

// The products the station counts as they are written, since its start.
struct StationCounts {
  std::uint64_t fitsFiles = 0;
  std::uint64_t fitsFailures = 0;
  std::optional<double> lastFitsTime;  // Unix time of the last FITS file written
};

class StationHealth {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The figures (which ask the file system for free space) are gathered this often.
  static constexpr std::chrono::seconds kFiguresPeriod = MetricsFile::kPeriod;

  using Report = HostReport;

  // `notifier` null: no service manager is told anything. `report` takes a
  // metrics file that cannot be written (once until it is written again) and
  // its return.
  StationHealth(ServiceNotifier* notifier, Report report) : notifier_(notifier), report_(std::move(report)) {}

  StationCounts counts;

  // The metrics file as the station file names it now; empty: none.
  void setMetricsPath(const std::filesystem::path& path);

  // One main-cycle tick at `now`: pings the watchdog; gathers `figures` at
  // the first tick and every kFiguresPeriod after and replaces the metrics
  // file with them; sends the status line of `status` (with the free space
  // of the data folder from the last figures) when it changed.
  void tick(TimePoint now, const std::function<StationMetrics()>& figures, ServiceStatusFacts status);

 private:
  void replaceMetricsFile(TimePoint now, const StationMetrics& figures);

  ServiceNotifier* const notifier_;
  const Report report_;
  MetricsFile metricsFile_;
  bool metricsFileFailing_ = false;  // reported, not written since
  std::optional<TimePoint> lastFigures_;
  std::optional<double> dataDiskFreePercent_;
};
