// What the station reports of itself from its main cycle: the figures of the
// metrics file and the service manager's status line, gathered from its parts.
#include <algorithm>

#include "products/disk_space.h"
#include "station/station.h"

namespace {

constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 as days since 1899-12-30
constexpr double kSecondsPerDay = 86400.0;

// Sizes are set only when the file system answers, so a folder that cannot be queried still
// appears by name and role. The clamp to 0 keeps a negative size from wrapping to a huge unsigned
// one.
StationMetrics::Folder FolderFigures(std::string_view prefix, const char* role) {
  StationMetrics::Folder folder{PrefixFolder(prefix), role, {}, {}};
  if (const std::optional<DiskSpace> space = DiskSpaceOf(folder.name)) {
    folder.freeBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, space->freeBytes));
    folder.totalBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, space->totalBytes));
  }
  return folder;
}

// The system clock counts from 1970, so its count is Unix time; the double keeps fractions of a
// second.
double UnixSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

void Station::reportHealth() {
  // Held in a local because the status facts take only a view of it, which must stay valid through
  // the tick call.
  const std::string program = operating_.program().name.str();
  const std::string_view activity =
      MeasurementActivity(static_cast<int>(measurementState()), recorder_.isOverviewRunning());
  // The figures are handed over as a callable, so the file system queries in healthFigures run
  // only when tick calls it. The free disk share is left empty, as nothing here has asked for it.
  health_.tick(StationHealth::TimePoint(clockSnapshot_.monotonic), [this] { return healthFigures(); },
               ServiceStatusFacts{activity, program, recorder_.fitsFilesToday(), acquisition_.isReceiverInContact(), std::nullopt});
}

// A failure raises only its own counter and leaves the time of the last written file as it was.
// For a written file, 1500 ms is stored as 1.5 s.
void Station::countFitsFile(bool written) {
  if (!written) {
    ++health_.counts.fitsFailures;
    return;
  }
  ++health_.counts.fitsFiles;
  health_.counts.lastFitsTime = static_cast<double>(clockSnapshot_.epochMilliseconds()) / 1000.0;
}

StationMetrics Station::healthFigures() const {
  const StationCounts& counts = health_.counts;
  const AcquisitionCounts& acquired = acquisition_.counts();
  StationMetrics m;
  m.station = settings().instrument.str();
  m.measurementState = static_cast<int>(measurementState());
  m.receiverConnected = acquisition_.isReceiverInContact();
  m.sweeps = acquired.sweeps;
  m.samplesNotHex = acquisition_.unreadableSampleGroups();
  m.fitsFiles = counts.fitsFiles;
  m.fitsFailures = counts.fitsFailures;
  m.lastFitsTime = counts.lastFitsTime;
  m.dataLossRestarts = acquired.dataLossRestarts;
  m.receiverResets = acquired.receiverResets;
  m.lineLosses = acquisition_.lineLosses();
  // A sample time of 0 leaves the figure unset rather than giving a date in 1899. 25569.25 is a
  // quarter day into 1970, so 21600 seconds.
  if (const double sampleTime = acquisition_.lastSampleTime(); sampleTime > 0) {
    m.lastSampleTime = (sampleTime - kUnixEpochDateTime) * kSecondsPerDay;
  }
  const StationConfig& s = settings();
  // These four calls query the file system on the calling thread, so a slow mount holds up whoever
  // asked for the figures.
  m.folders = {FolderFigures(s.datapath.view(), "data"), FolderFigures(s.logpath.view(), "log"),
               FolderFigures(s.lcpath.view(), "lightcurve"), FolderFigures(s.ovspath.view(), "overview")};
  m.logErrors = hostLog_.messageCount(LogLevel::kError);
  m.logWarnings = hostLog_.messageCount(LogLevel::kWarning);
  m.logInfos = hostLog_.messageCount(LogLevel::kInfo);
  // Without upload figures these fields keep their defaults; the last upload time is set only once
  // a transfer has succeeded.
  if (const std::optional<UploadStats> upload = uploadStats()) {
    m.uploadQueueFiles = upload->filesWaiting;
    m.uploadQueueBytes = upload->bytesWaiting;
    m.uploadOldestWaitingSeconds = static_cast<double>(upload->oldestWaitingAge.count());
    m.uploadFailures = upload->failures;
    m.archiveReachable = upload->archiveReachable;
    if (upload->lastSuccess) m.lastUploadTime = UnixSeconds(*upload->lastSuccess);
  }
  return m;
}
