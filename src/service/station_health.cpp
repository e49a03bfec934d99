/*
 * Turns the station's facts into metrics figures and a status line, at two paces. Each tick passes
 * the watchdog its time; the figures, with the file system's free space, are renewed only once per
 * kFiguresPeriod, and the status line is compared at every tick while a manager listens. The
 * figures step leaves the data folder's free share behind for the status line, so it runs first
 * within a tick. Failures of the metrics file are reported only when its state changes.
 */
#include "service/station_health.h"

#include <algorithm>
#include <utility>

#include "base/format_text.h"
#include "products/disk_space.h"

namespace {

constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 as days since 1899-12-30
constexpr double kSecondsPerDay = 86400.0;

// When the space cannot be asked, both byte fields stay empty, which differs from a full disk with
// 0 free.
StationMetrics::Folder FolderFigures(std::string_view prefix, const char* role) {
  StationMetrics::Folder folder{PrefixFolder(prefix), role, {}, {}, {}};
  if (const std::optional<DiskSpace> space = DiskSpaceOf(folder.name)) {
    // A negative count is raised to 0 first, since the cast would turn -1 into 2^64 - 1.
    folder.freeBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, space->freeBytes));
    folder.totalBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, space->totalBytes));
  }
  return folder;
}

double UnixSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Percent of the data folder's file system that is free, e.g. 50 of 200 bytes give 25. Nothing
// when the space is unknown or the total is 0, which would otherwise be a division by zero.
std::optional<double> DataDiskFreePercent(const StationMetrics& figures) {
  const auto data = std::ranges::find(figures.folders, std::string("data"), &StationMetrics::Folder::role);
  if (data == figures.folders.end() || !data->freeBytes || !data->totalBytes || *data->totalBytes == 0) {
    return std::nullopt;
  }
  return 100.0 * static_cast<double>(*data->freeBytes) / static_cast<double>(*data->totalBytes);
}

}  // namespace

// The role strings are keys: the missing folders and the free share of the data folder are looked
// up by them, so a change here must be made there too.
FolderSpace OutputFolderSpace(const StationFacts& facts) {
  return {FolderFigures(facts.dataPrefix, "data"), FolderFigures(facts.logPrefix, "log"),
          FolderFigures(facts.lightcurvePrefix, "lightcurve"), FolderFigures(facts.overviewPrefix, "overview")};
}

StationMetrics MetricsFigures(const StationFacts& facts, FolderSpace folders) {
  StationMetrics m;
  m.station = facts.instrument;
  m.measurementState = facts.measurementState;
  m.receiverConnected = facts.receiverInContact;
  m.sweeps = facts.sweeps;
  m.samplesNotHex = facts.samplesNotHex;
  m.fitsFiles = facts.fitsFiles;
  m.fitsFailures = facts.fitsFailures;
  if (facts.lastFitsEpochMilliseconds) {
    m.lastFitsTime = static_cast<double>(*facts.lastFitsEpochMilliseconds) / 1000.0;
  }
  m.dataLossRestarts = facts.dataLossRestarts;
  m.receiverResets = facts.receiverResets;
  m.lineLosses = facts.lineLosses;
  // 0 stands for no sample yet; converted, it would become a time of -2209161600 s. A stored
  // 25569.5 gives 43200, noon on 1970-01-01.
  if (facts.lastSampleDateTime > 0) {
    m.lastSampleTime = (facts.lastSampleDateTime - kUnixEpochDateTime) * kSecondsPerDay;
  }
  // `folders` is the function's own copy, so the missing names set below do not reach the folder
  // space that StationHealth keeps.
  m.folders = std::move(folders);
  for (const auto& [role, configured] : facts.missingFolders) {
    const auto folder = std::ranges::find(m.folders, role, &StationMetrics::Folder::role);
    // A role with no output folder is passed over.
    if (folder != m.folders.end()) folder->missing = configured;
  }
  m.logErrors = facts.logErrors;
  m.logWarnings = facts.logWarnings;
  m.logInfos = facts.logInfos;
  // Without an upload these fields stay empty, so that no upload set and an empty queue can be
  // told apart.
  if (const std::optional<UploadStats>& upload = facts.upload) {
    m.uploadQueueFiles = upload->filesWaiting;
    m.uploadQueueBytes = upload->bytesWaiting;
    m.uploadOldestWaitingSeconds = static_cast<double>(upload->oldestWaitingAge.count());
    m.uploadFailures = upload->failures;
    m.archiveReachable = upload->archiveReachable;
    if (upload->lastSuccess) m.lastUploadTime = UnixSeconds(*upload->lastSuccess);
  }
  if (facts.clock) {
    m.clockSynchronized = facts.clock->synchronized;
    m.clockMaxErrorSeconds = facts.clock->maxErrorSeconds;
    m.clockEstimatedErrorSeconds = facts.clock->estimatedErrorSeconds;
  }
  // Dividing by 1000.0 keeps the fraction: 16 ms become 0.016 s, where whole-number division would
  // give 0.
  if (facts.latencyTimerMilliseconds) m.serialLatencyTimerSeconds = *facts.latencyTimerMilliseconds / 1000.0;
  m.recordedSecondsToday = static_cast<double>(facts.coverage.recordedMilliseconds()) / 1000.0;
  m.wantedSecondsToday = static_cast<double>(facts.coverage.wantedMilliseconds()) / 1000.0;
  m.gapsToday = facts.coverage.gapCount();
  m.longestGapSecondsToday = static_cast<double>(facts.coverage.longestGap()) / 1000.0;
  m.sweepsStoredToday = facts.coverage.sweepsStored;
  m.sweepsExpectedToday = facts.coverage.sweepsExpected;
  return m;
}

void StationHealth::tick(TimePoint now, const GatherFacts& gather) {
  // Stands before the early return, so that the ping does not depend on the figures being due.
  if (notifier_ != nullptr) notifier_->tick(now);
  const bool figuresDue = !lastFigures_ || now - *lastFigures_ >= kFiguresPeriod;
  if (!figuresDue && !hasManager()) return;
  // Gathered once for both uses below, so the figures and the status line describe the same
  // moment.
  const StationFacts facts = gather();
  if (figuresDue) {
    // Counted from this tick, not from the time it was due: figures made at 5.2 s are next due at
    // 10.2 s.
    lastFigures_ = now;
    folderSpace_ = OutputFolderSpace(facts);
    const StationMetrics figures = MetricsFigures(facts, folderSpace_);
    // Kept for the ticks between figures, whose status lines use this share without asking the
    // file system again.
    dataDiskFreePercent_ = DataDiskFreePercent(figures);
    replaceMetricsFile(now, figures);
  }
  if (hasManager()) tellStatus(facts);
}

void StationHealth::tellStatus(const StationFacts& facts) {
  // Filled by position, so the order must follow the fields of StatusLineFacts.
  StatusLineFacts line{facts.measurementState, facts.overviewRunning,  facts.program,
                       facts.fitsFilesToday,   facts.receiverInContact, dataDiskFreePercent_};
  // The share is compared unrounded, so 41.2 turning into 41.3 gets past this check; the text
  // still reads 41 %, and the notifier drops the repeated line.
  if (statusSent_ == line) return;
  notifier_->status(FormatServiceStatus({MeasurementActivity(line.measurementState, line.overviewRunning), line.program,
                                         line.filesToday, line.receiverInContact, line.diskFreePercent}));
  // Moved only after the send, because the status facts above hold views into line.program.
  statusSent_ = std::move(line);
}

void StationHealth::setMetricsPath(const std::filesystem::path& path) {
  // The path is set again at every read of the station file; an unchanged one must keep the
  // failure flag, or a lasting failure would be reported anew.
  if (path == metricsFile_.path()) return;
  metricsFile_.setPath(path);
  metricsFileFailing_ = false;  // another file: its failure is its own
}

void StationHealth::replaceMetricsFile(TimePoint now, const StationMetrics& figures) {
  const std::optional<bool> written = metricsFile_.update(now, figures);
  // Goes on only at a change: written while failing, or not written while not failing. Nothing is
  // also returned when no write was due, which says nothing about the file.
  if (!written || *written != metricsFileFailing_) return;
  metricsFileFailing_ = !*written;
  if (metricsFileFailing_) {
    report_(LogLevel::kWarning, FormatText("$HST:Metrics file %s cannot be written", metricsFile_.path().c_str()));
  } else {
    report_(LogLevel::kInfo, FormatText("$HST:Metrics file %s written again", metricsFile_.path().c_str()));
  }
}
