#include "schedule/scheduler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format_text.h"
#include "config/line_scanner.h"
#include "config/schedule_day.h"

namespace {

bool IsStartingOrRunning(MeasurementState state) {
  return state == MeasurementState::Starting || state == MeasurementState::NewFile ||
         state == MeasurementState::Measuring;
}

std::int64_t SecondOfDay(const ClockSnapshot& snapshot) {
  return std::int64_t{snapshot.hour} * 3600 + std::int64_t{snapshot.minute} * 60 + snapshot.second;
}

// Seconds since 30 December 1899 at the snapshot's second: one count across
// midnights, so a pass can tell which seconds of which day it has missed.
std::int64_t AbsoluteSecond(const ClockSnapshot& snapshot) {
  const auto day = std::llround(DateTimeFromCalendar(snapshot.year, snapshot.month, snapshot.day, 0, 0, 0, 0));
  return static_cast<std::int64_t>(day) * kSecondsPerDay + SecondOfDay(snapshot);
}

std::string TimeText(const ScheduleEntry& entry) {
  return FormatText("%02u:%02u:%02u", entry.hour, entry.minute, entry.second);
}

// "$HST:<what> hh:mm:ss fired <late> s late"
std::string FiredLate(const char* what, const ScheduleEntry& entry, std::int64_t late) {
  return FormatText("$HST:%s %s fired %lld s late", what, TimeText(entry).c_str(), static_cast<long long>(late));
}

}  // namespace

void Scheduler::ReadSchedule() {
  // An unchanged file would give the same table and the same report, and
  // with them no message.
  if (!tableFile_.mayHaveChanged()) return;
  const ScheduleReadReport report = ReadScheduleFile(kFile, table_);
  if (!report.opened) tableFile_.readFailed();
  if (!scheduleFileAnnounced_) {
    if (table_.scheduleCount > 0) {
      log(LogLevel::kInfo, "$HST:File scheduler.cfg read");
    } else {
      log(LogLevel::kWarning, "$HST:File scheduler.cfg not found or no entries");
    }
    scheduleFileAnnounced_ = true;
  }
  // What the table left out, and the table itself, are said once per change
  // of the file.
  if (report != reportedFindings_) {
    if (!report.refusal.empty()) {
      log(LogLevel::kWarning, FormatText("$HST:%s %s: the time table has no entries", kFile, report.refusal.c_str()));
    }
    for (const std::string& message : ScheduleFindingMessages(kFile, report)) log(LogLevel::kWarning, message);
    reportedFindings_ = report;
  }
  if (!table_.sameEntries(loggedTable_)) {
    for (const LevelledText& message : ScheduleTableMessages(kFile, table_, "")) log(message.level, message.text);
    loggedTable_ = table_;
  }
}

void Scheduler::Resume() {
  lastPass_.reset();
  due_.reset();
  takeUpDue_ = true;
  takenUp_ = false;
}

void Scheduler::ScheduleNext() {
  if (startIssued_ && measurement_.measurementState() != MeasurementState::Starting) startIssued_ = false;
  const std::int64_t nowAbs = AbsoluteSecond(clock_);
  showNext(SecondOfDay(clock_));
  runActionsUntil(nowAbs);
  if (takeUpDue_) takeUpEntryInForce(nowAbs);
  if (due_) tryDueStart(nowAbs);
}

void Scheduler::takeUpEntryInForce(std::int64_t nowAbs) {
  takeUpDue_ = false;
  if (due_) return;  // an entry of this very second acts anyway
  const std::optional<std::uint32_t> inForce = EntryInForce(table_, SecondOfDay(clock_));
  if (!inForce) return;
  const ScheduleEntry& entry = table_.entries[*inForce];
  const char mode = UpperAscii(entry.mode);
  if (mode < '1' || mode > '3') return;
  if (measurement_.measurementState() != MeasurementState::Idle && measurement_.measurementState() != MeasurementState::Enabled) return;
  log(LogLevel::kInfo, FormatText("$HST:Scheduler entry %s taken up", TimeText(entry).c_str()));
  due_ = DueStart{nowAbs, entry};
  takenUp_ = true;
}

void Scheduler::showNext(std::int64_t now) {
  const ScheduleEntry* next = nullptr;
  for (std::uint32_t i = 0; i < table_.scheduleCount && next == nullptr; ++i) {
    if (static_cast<std::int64_t>(table_.entries[i].secondOfDay()) >= now) next = &table_.entries[i];
  }
  label_ = next ? "Next sched.: " + TimeText(*next) : std::string("Next sched.: no entries");
  next_ = next ? std::optional<ScheduleEntry>(*next) : std::nullopt;
  // The table repeats: after today's last entry, tomorrow's first is next.
  if (next == nullptr && table_.scheduleCount > 0) next_ = table_.entries[0];
  if (next == nullptr && !noMoreEntriesAnnounced_) {
    log(LogLevel::kInfo, "$HST:No more entries in scheduler.");
    noMoreEntriesAnnounced_ = true;
  }
}

void Scheduler::runActionsUntil(std::int64_t nowAbs) {
  // The seconds this pass answers for: the ones since the previous pass (at
  // most a day of them), or just this one on the first pass. A clock set
  // back repeats seconds already answered for; nothing fires for them twice
  // in this pass.
  std::int64_t from = nowAbs;
  if (lastPass_) {
    if (nowAbs <= *lastPass_) {
      lastPass_ = nowAbs;
      return;
    }
    from = std::max(*lastPass_ + 1, nowAbs - kSecondsPerDay + 1);
  }
  lastPass_ = nowAbs;

  const std::vector<ScheduleAction> actions = DailyActions(table_, kStopLead);
  for (std::int64_t day = from / kSecondsPerDay; day <= nowAbs / kSecondsPerDay; ++day) {
    for (const ScheduleAction& action : actions) {
      const std::int64_t at = day * kSecondsPerDay + action.second;
      if (at >= from && at <= nowAbs) take(action, at, nowAbs - at);
    }
  }
}

void Scheduler::take(const ScheduleAction& action, std::int64_t at, std::int64_t late) {
  const ScheduleEntry& entry = table_.entries[action.entry];
  const std::string time = TimeText(entry);
  if (due_) {
    log(LogLevel::kWarning,
        FormatText("$HST:Scheduler entry %s given up for the next one", TimeText(due_->entry).c_str()));
    due_.reset();
  }
  const char* what = action.stop ? "Scheduler stop before" : "Scheduler entry";
  if (late >= kLateLimit) {
    log(LogLevel::kWarning,
        FormatText("$HST:%s %s missed by %lld s, skipped", what, time.c_str(), static_cast<long long>(late)));
    return;
  }
  if (!action.stop) {
    due_ = DueStart{at, entry};
    return;
  }
  // Stop only a measurement that starts or runs: a stop while the station is
  // idle (or runs an overview) has nothing to end.
  if (!stopArmed() || !IsStartingOrRunning(measurement_.measurementState())) return;
  if (late > 0) log(LogLevel::kWarning, FiredLate(what, entry, late));
  stoppedAtHalt_ = measurement_.haltCount();
  measurement_.RequestStop();
}

void Scheduler::tryDueStart(std::int64_t nowAbs) {
  DueStart& due = *due_;
  const std::int64_t late = nowAbs - due.at;
  const std::string time = TimeText(due.entry);
  if (late >= kLateLimit) {
    log(LogLevel::kWarning,
        FormatText("$HST:Scheduler entry %s given up after %lld s", time.c_str(), static_cast<long long>(kLateLimit)));
    due_.reset();
    return;
  }
  // The entry acts once the previous measurement has halted (a stop fired
  // late in this very pass is let through the state machine first).
  const MeasurementState state = measurement_.measurementState();
  if (!measurement_.isMeasurementHalted() || state == MeasurementState::Stopping || state == MeasurementState::Waiting) {
    return;
  }

  const char mode = UpperAscii(due.entry.mode);
  if (!due.modeSet) {
    due.modeSet = true;
    if (late > 0) log(LogLevel::kWarning, FiredLate("Scheduler entry", due.entry, late));
    measurement_.RequestMode(mode);
  }
  if (mode == '0') {
    due_.reset();
    return;
  }
  if (mode == '8') {
    if (measurement_.isOverviewRunning()) {
      log(LogLevel::kWarning, FormatText("$HST:Scheduler entry %s not started: an overview is running", time.c_str()));
    } else if (measurement_.measurementState() == MeasurementState::Enabled) {
      log(LogLevel::kInfo, "$HST:Radio monitoring");
      measurement_.RequestFocusCode(due.entry.focusCode);
      measurement_.RequestOverview();
    }
    due_.reset();
    return;
  }
  if (startIssued_) return;  // the previous entry's start is still under way
  if (!due.startPrepared) {
    due.startPrepared = true;
    log(LogLevel::kInfo, "$HST:Autostart via scheduler");
    measurement_.RequestFocusCode(due.entry.focusCode);
    if (const std::optional<std::string> program = due.entry.programToLoad()) {
      log(LogLevel::kInfo, "$HST:Automatic frequencyfile sel.");
      measurement_.RequestProgram(*program);
      due.waitsForProgram = true;
    }
  }
  startMeasuring(due);
}

void Scheduler::startMeasuring(DueStart& due) {
  // The measurement starts with the entry's program: not before the loader
  // has taken the request and finished the load. A program that could not
  // be read leaves the one in force; with none, there is nothing to start.
  const bool loaderIdle = measurement_.isProgramLoaderIdle();
  if (due.waitsForProgram && !loaderIdle) return;
  if (loaderIdle && !measurement_.isProgramLoaded()) {
    log(LogLevel::kError,
        FormatText("$HST:Scheduler entry %s not started: no frequency program loaded", TimeText(due.entry).c_str()));
    due_.reset();
    return;
  }
  measurement_.RequestStart();
  startIssued_ = true;
  due_.reset();
}
