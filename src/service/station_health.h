#pragma once
// What the station says of itself while it runs, renewed from its main
// cycle: the watchdog ping and the one-line status for the service manager,
// and the figures of the metrics file.
//
// Owns: the metrics file and whether its failure was reported, the pacing of
// the figures, the data folder's free share from the last figures.
// In: once per main-cycle tick, a way to gather the station's facts as plain
// values (StationFacts) from its parts, asked only when the figures are due
// or a service manager hears the status line; the metrics file's path at
// every read of the station file.
// Out: the watchdog ping and status line to the service manager, the metrics
// file, and a host message when that file cannot be written or is again.
// Time is the main cycle's (the station's injected clock): nothing here
// reads a clock of its own. One thread, the main cycle's.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log_level.h"
#include "products/archive_uploader.h"
#include "service/clock_state.h"
#include "service/day_coverage.h"
#include "service/metrics_file.h"
#include "service/service_notifier.h"

// The station's one record of its facts: what its parts say of themselves at
// one tick, read by the metrics, the service manager's status line and the
// station's report (and through it the status page). A new fact is a field
// here, filled in where the station gathers the record, and read by those that
// show it.
struct StationFacts {
  std::string instrument;          // [instrument]: the station label of every series
  int measurementState = 0;        // 0 idle ... 4 measuring ... 6 waiting
  bool overviewRunning = false;
  std::string program;             // the frequency program's file name; empty: none
  bool receiverInContact = false;  // the port is open and the receiver answers
  std::string receiverState;       // the receiver line: "Receiver connected", "Receiver silent for 12 s", ...
  // Counted since the start.
  std::uint64_t sweeps = 0;
  std::uint64_t samplesNotHex = 0;
  std::uint64_t dataLossRestarts = 0;
  std::uint64_t receiverResets = 0;
  std::uint64_t lineLosses = 0;
  std::uint64_t fitsFiles = 0;     // written
  std::uint64_t fitsFailures = 0;  // that could not be written
  unsigned fitsFilesToday = 0;
  // Milliseconds since 1970 of the last FITS file written; none yet.
  std::optional<std::int64_t> lastFitsEpochMilliseconds;
  // Days since 1899-12-30 plus fraction of the last sample stored; 0 before the first.
  double lastSampleDateTime = 0.0;
  // The output folders' file-name prefixes as the station file gives them.
  std::string dataPrefix, logPrefix, lightcurvePrefix, overviewPrefix;
  // Folders the station file names that are missing, by role ("data", ...),
  // as configured: their products go to the station folder meanwhile.
  std::vector<std::pair<std::string, std::string>> missingFolders;
  std::uint64_t logErrors = 0, logWarnings = 0, logInfos = 0;
  std::optional<UploadStats> upload;  // none when no upload is set
  std::optional<ClockState> clock;    // the PC clock's last reading; none before it or when unknown
  std::optional<int> latencyTimerMilliseconds;  // of the port's USB-serial adapter; none: it has none
  CoverageDay coverage;                         // the day so far
  MinuteKind coverageNow = MinuteKind::NotRunning;  // what the station does now, in the coverage's words
};

// The output folders of `facts`, each named by its prefix, with the free and
// total space of its file system, asked of the file system now.
using FolderSpace = std::vector<StationMetrics::Folder>;
FolderSpace OutputFolderSpace(const StationFacts& facts);

// The figures of the metrics file from `facts` and the output folders'
// space `folders`, with Unix times in seconds.
StationMetrics MetricsFigures(const StationFacts& facts, FolderSpace folders);

class StationHealth {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The figures, with the output folders' free space, are gathered this often.
  static constexpr std::chrono::seconds kFiguresPeriod = MetricsFile::kPeriod;

  using Report = HostReport;

  // `notifier` null: no service manager is told anything. `report` takes a
  // metrics file that cannot be written (once until it is written again) and
  // its return.
  StationHealth(ServiceNotifier* notifier, Report report) : notifier_(notifier), report_(std::move(report)) {}

  // The metrics file as the station file names it now; empty: none.
  void setMetricsPath(const std::filesystem::path& path);

  using GatherFacts = std::function<StationFacts()>;

  // One main-cycle tick at `now`: pings the watchdog; at the first tick and
  // every kFiguresPeriod after, turns the facts into figures and replaces the
  // metrics file with them; with a service manager listening, sends the status
  // line (with the free space of the data folder from the last figures) when
  // one of its facts changed. `gather` is called at most once, and only for
  // the figures or the status line.
  void tick(TimePoint now, const GatherFacts& gather);

  // The output folders' space as the last figures asked it; empty before the first.
  const FolderSpace& folderSpace() const { return folderSpace_; }

 private:
  // What the status line is made of, to tell a changed line without making it.
  struct StatusLineFacts {
    int measurementState = 0;
    bool overviewRunning = false;
    std::string program;
    unsigned filesToday = 0;
    bool receiverInContact = false;
    std::optional<double> diskFreePercent;
    bool operator==(const StatusLineFacts&) const = default;
  };

  bool hasManager() const { return notifier_ != nullptr && notifier_->hasManager(); }
  void replaceMetricsFile(TimePoint now, const StationMetrics& figures);
  void tellStatus(const StationFacts& facts);

  ServiceNotifier* const notifier_;
  const Report report_;
  MetricsFile metricsFile_;
  bool metricsFileFailing_ = false;  // reported, not written since
  std::optional<TimePoint> lastFigures_;
  FolderSpace folderSpace_;
  std::optional<double> dataDiskFreePercent_;
  std::optional<StatusLineFacts> statusSent_;  // the facts of the line sent last
};
