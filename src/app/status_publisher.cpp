/*
 * Turns each station report into the snapshot the status server serves, and keeps bounded lists of
 * the FITS files written and the pictures drawn from them. A written file is remembered at once,
 * while its pictures wait in a queue until a later report finds them on disk. Each report first
 * moves finished pictures to the list, then builds the snapshot from the report and both lists,
 * and then publishes it. When no server came up, start() registers no listener and server_ stays
 * null.
 */
#include "app/status_publisher.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/format_text.h"
#include "products/daily_picture.h"

namespace {

StationSnapshot::LogLine::Level SnapshotLevel(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return StationSnapshot::LogLine::Level::Error;
    case LogLevel::kWarning: return StationSnapshot::LogLine::Level::Warning;
    case LogLevel::kInfo: break;
  }
  return StationSnapshot::LogLine::Level::Info;
}

// An empty name stands for the working folder. Normalizing works on the text alone, without
// following links: "data/./fits" seen from /srv/st gives "/srv/st/data/fits". If the system cannot
// tell the working folder, the name comes back as given.
std::string AbsoluteFolder(const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name.empty() ? "." : name, error);
  return error ? name : absolute.lexically_normal().string();
}

}  // namespace

void PicturesWritten::fitsFileWritten(const std::filesystem::path& fitsFile) {
  // replace_extension() changes the path it is called on, so it works on a copy: "a.fit" awaits
  // "a.png" in the same folder.
  await(std::filesystem::path(fitsFile).replace_extension(".png"));
  // The day's picture needs the instrument and date from the file name; a name that does not parse
  // still awaits its quick-look picture.
  if (const std::optional<DataFileName> name = ParseDataFileName(fitsFile)) {
    await(DailyPicturePath(fitsFile.parent_path(), name->instrument, name->date));
  }
}

void PicturesWritten::await(std::filesystem::path picture) {
  const std::string name = picture.filename().string();
  // A day's picture is updated in place: listed once is enough.
  if (std::ranges::any_of(listed_, [&](const StationSnapshot::Picture& p) { return p.name == name; })) return;
  // Awaited pictures are compared by whole path, listed ones above by file name alone.
  if (std::ranges::find(awaited_, picture) != awaited_.end()) return;
  // The oldest wait gives way, so pictures that are never drawn cannot make the queue grow beyond
  // kAwaited.
  if (awaited_.size() == kAwaited) awaited_.pop_front();
  awaited_.push_back(std::move(picture));
}

void PicturesWritten::look(const ProductFolders& folders) {
  // The predicate does the work as well as the choosing: true takes the picture off the waiting
  // queue, and on the way it may enter the list. A picture that exists but belongs to none of the
  // folders is dropped unlisted.
  std::erase_if(awaited_, [&](const std::filesystem::path& picture) {
    std::error_code error;
    // The overload with an error code does not throw; a picture that cannot be examined simply
    // goes on waiting for the next report.
    if (!std::filesystem::is_regular_file(picture, error)) return false;
    if (const std::optional<ProductFolder> folder = folders.folderOf(picture)) {
      if (listed_.size() == kListed) listed_.pop_front();
      listed_.push_back({picture.filename().string(), *folder});
    }
    return true;
  });
}

void DataFilesWritten::fitsFileWritten(const std::filesystem::path& fitsFile) {
  const std::optional<DataFileName> name = ParseDataFileName(fitsFile);
  if (!name) return;
  // The newest file is at the front, so the one dropped from a full list is the oldest.
  if (files_.size() == StationSnapshot::kTodaysFiles) files_.pop_back();
  files_.push_front({fitsFile.filename().string(), name->date});
}

StationSnapshot SnapshotOf(const StationReport& report, const std::deque<StationSnapshot::Picture>& pictures,
                           const std::deque<DataFilesWritten::File>& files) {
  StationSnapshot s;
  s.takenAt = report.takenAt;
  const StationFacts& facts = report.facts;
  s.instrument = facts.instrument;
  s.origin = report.origin;
  s.longitude = report.longitude;
  s.latitude = report.latitude;
  s.height = report.height;
  s.measurementState = MeasurementActivity(facts.measurementState, facts.overviewRunning);
  s.program = facts.program;
  s.focusCode = static_cast<int>(report.focusCode);
  const StationMetrics& figures = report.figures;
  s.receiverConnected = facts.receiverInContact;
  s.receiverState = facts.receiverState;
  // A sample stamped later than the report, as after the clock is set back, gives age 0 and not a
  // negative one: taken at 100.0 with a sample at 100.4 gives 0. Without any sample the age keeps
  // its default.
  if (figures.lastSampleTime) s.lastSampleAge = std::max(0.0, report.takenAt - *figures.lastSampleTime);
  s.filesToday = facts.fitsFilesToday;
  for (const StationMetrics::Folder& folder : figures.folders) {
    s.folders.push_back(
        {folder.role, AbsoluteFolder(folder.name), folder.freeBytes, folder.totalBytes, folder.missing});
  }
  // The number of queued files decides whether the snapshot has an upload part at all. Details
  // missing beside it become 0, and an archive of unknown state counts as reachable.
  if (figures.uploadQueueFiles) {
    s.uploads = StationSnapshot::Uploads{*figures.uploadQueueFiles, figures.uploadQueueBytes.value_or(0),
                                         figures.uploadOldestWaitingSeconds.value_or(0),
                                         figures.archiveReachable.value_or(true)};
  }
  if (figures.clockSynchronized) {
    s.clock = StationSnapshot::ClockFacts{*figures.clockSynchronized, figures.clockMaxErrorSeconds.value_or(0),
                                          figures.clockEstimatedErrorSeconds.value_or(0)};
  }
  s.serialLatencyTimer = figures.serialLatencyTimerSeconds;
  const CoverageDay& day = report.coverage;
  s.coverage = StationSnapshot::Coverage{day.dateText(),
                                         std::string(MinuteKindWords(report.coverageNow)),
                                         day.strip(),
                                         figures.recordedSecondsToday,
                                         figures.wantedSecondsToday,
                                         figures.gapsToday,
                                         figures.longestGapSecondsToday,
                                         figures.sweepsStoredToday,
                                         figures.sweepsExpectedToday};
  // Clamped like the sample age, since both times come from a clock that can be stepped back.
  s.uptime = std::max(0.0, report.takenAt - report.startedAt);
  if (const std::optional<ScheduleEntry>& entry = report.nextEntry) {
    const std::string program = entry->program.str();
    // The time is padded to two digits a field, so 7, 5, 0 reads "07:05:00". A program named "nil"
    // is passed on as an empty text.
    s.nextEntry = StationSnapshot::TimeTableEntry{
        FormatText("%02u:%02u:%02u", entry->hour, entry->minute, entry->second), static_cast<int>(entry->focusCode),
        std::string(1, entry->mode), program == "nil" ? std::string() : program};
  }
  for (const HostLog::RecentLine& line : report.log) s.log.push_back({SnapshotLevel(line.level), line.text});
  for (const StationReport::SpectrumPoint& point : report.spectrum) s.spectrum.push_back({point.frequency, point.value});
  s.spectrumUnit = "digits";
  s.spectrumTime = report.spectrumTime;
  s.metrics = report.metrics;
  s.outputFolders = report.outputFolders;
  s.pictures.assign(pictures.begin(), pictures.end());
  if (const std::optional<HostLog::RecentLine>& problem = report.lastProblem) {
    s.lastProblem = StationSnapshot::LogLine{SnapshotLevel(problem->level), problem->text};
  }
  // The day comes from the report's coverage, not from a clock read here, so files and coverage
  // strip speak of the same day.
  const CalendarDate today{report.coverage.year, report.coverage.month, report.coverage.day};
  for (const DataFilesWritten::File& file : files) {
    // A file belongs to the day in its name, whenever it was written; yesterday's files stay in
    // the list after midnight but are skipped here.
    if (file.date != today) continue;
    const std::string picture = std::filesystem::path(file.name).replace_extension(".png").string();
    // A picture is named only once it is listed, that is, seen on disk; until then the file goes
    // out with an empty picture name.
    const bool drawn =
        std::ranges::any_of(pictures, [&](const StationSnapshot::Picture& p) { return p.name == picture; });
    s.todaysFiles.push_back({file.name, drawn ? picture : std::string()});
  }
  return s;
}

// stop() leaves server_ set, so after an explicit stop() the server is told to stop a second time
// here and has to bear that.
StatusPublisher::~StatusPublisher() { stop(); }

void StatusPublisher::start(Station& station) {
  const StationConfig& settings = station.settings();
  if (settings.httpport == 0) return;
  StatusServerSettings serverSettings;
  serverSettings.port = settings.httpport;
  serverSettings.address = settings.httpbind.str();
  serverSettings.hostNames = StatusPageNames(settings);
  auto server = std::make_unique<StatusServer>(serverSettings);
  const std::optional<StatusServerReport> started = server->start();
  // The start line is logged before the port is checked, so the reason for a failed start is said
  // even though the server is then given up.
  if (started) {
    station.HostMessage(started->level == StatusServerReport::Level::Error ? LogLevel::kError : LogLevel::kInfo,
                        "$HST:" + started->text);
  }
  // Port 0 after starting means there is nothing to publish to: the local server is destroyed on
  // return and no listener is added.
  if (server->port() == 0) return;
  // The server is in place before the listeners are added, so the first report already finds it.
  server_ = std::move(server);
  station.addReportListener(*this);
  station.addProductListener(*this);
}

void StatusPublisher::stop() {
  if (server_) server_->stop();
}

void StatusPublisher::stationReported(const StationReport& report) {
  if (!server_) return;
  // Looking comes first, so that pictures finished since the last report are in this snapshot and
  // not the next.
  pictures_.look(report.outputFolders);
  server_->publish(SnapshotOf(report, pictures_.listed(), files_.newestFirst()));
}
