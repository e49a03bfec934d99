#pragma once
// Automatic operation from the daily time table "scheduler.cfg".
//
// Every scheduler pass (the main cycle's time-table turn, while Automatic is
// selected) re-reads the table when its file may have changed, publishes
// the next entry, requests a stop 2 s before an entry's time and, at its
// time, sets the entry's mode and either starts a measurement (loading the
// entry's frequency program first), starts a spectral overview (mode 8) or
// does nothing more (mode 0). The table repeats every day.
//
// When automatic operation is selected (at start-up, or again after manual
// operation), the entry in force is taken up at the next pass: a measuring
// entry starts as if it had just fired, unless a measurement already runs;
// an overview or an idle entry is not replayed.
//
// An entry is "next" from the second after the previous next entry's time
// up to its own time, so an entry placed after a later one in the file, or a
// second entry with the same time, never fires.
//
// Nothing is lost to a pass that comes late: the scheduler remembers the
// last second a pass saw, so a stop or start whose second fell between two
// passes (the station thread held by a message box or a slow disk, the clock
// stepped forward) still fires at the next pass, with a host message saying
// how late; one missed by a minute or more is skipped with a host message.
// A start that has to wait (for the program load, or for the previous
// measurement to end) is tried again on every pass, for up to that minute.
//
// It acts only through the measurement's control; it reads the time table
// from the working folder and says what it does through `say`. Owned by
// AutomaticOperation; station thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/file_change_watch.h"
#include "base/log_level.h"
#include "config/schedule_file.h"
#include "config/measurement_control.h"

struct ScheduleAction;

class Scheduler {
 public:
  static constexpr std::int64_t kStopLead = 2;      // s: Stop before an entry's time
  static constexpr std::int64_t kLateLimit = 60;    // s: an action this late is skipped
  static constexpr const char* kFile = "scheduler.cfg";

  using Say = HostReport;

  Scheduler(MeasurementControl& measurement, const ClockSnapshot& clock, Say say)
      : measurement_(measurement), clock_(clock), say_(std::move(say)) {}

  // Re-reads the time table when its file may have changed since the last read.
  void ReadSchedule();
  // Chooses and shows the next entry; fires the stop and start actions due
  // since the previous pass.
  void ScheduleNext();
  // Automatic operation selected (at start-up or again): the time spent in
  // manual operation is not counted as missed, and the next pass takes up
  // the entry in force.
  void Resume();

  const ScheduleTable& table() const { return table_; }
  // Start was requested for an entry and the measurement has not left Starting since.
  // A measuring entry in force was taken up since automatic operation was last selected.
  bool hasTakenUpEntry() const { return takenUp_; }
  // "Next sched.: ..." as last shown; empty before the first pass.
  const std::string& nextEntryText() const { return label_; }
  // The entry that acts next, today or after today's last the table's first
  // tomorrow; nothing before the first pass or when the table has none.
  const std::optional<ScheduleEntry>& nextEntry() const { return next_; }

 private:
  // An entry whose time has come and whose start has not been done yet.
  struct DueStart {
    std::int64_t at;  // absolute second of the entry's time
    ScheduleEntry entry;
    bool modeSet = false;         // the entry's mode is in force
    bool startPrepared = false;   // focus code and program set, load requested
    bool waitsForProgram = false;   // Start only once the requested program is loaded
  };

  void showNext(std::int64_t now);
  void runActionsUntil(std::int64_t nowAbs);
  void take(const ScheduleAction& action, std::int64_t at, std::int64_t late);
  void tryDueStart(std::int64_t nowAbs);
  void takeUpEntryInForce(std::int64_t nowAbs);
  // Starts the due entry's measurement once its program is in force; drops it when none can be.
  void startMeasuring(DueStart& due);
  bool stopArmed() const { return !stoppedAtHalt_ || *stoppedAtHalt_ != measurement_.haltCount(); }
  void log(LogLevel level, std::string_view text) { say_(level, text); }

  MeasurementControl& measurement_;
  const ClockSnapshot& clock_;
  Say say_;
  FileChangeWatch tableFile_{kFile};
  ScheduleTable table_;
  bool scheduleFileAnnounced_ = false;   // once per program run
  bool noMoreEntriesAnnounced_ = false;  // once per program run
  bool startIssued_ = false;  // Start was requested for an entry; cleared once the measurement left Starting
  // The halt count when the table last stopped the measurement: no second
  // stop is sent until that measurement has halted.
  std::optional<std::uint32_t> stoppedAtHalt_;
  std::optional<std::int64_t> lastPass_;  // absolute second the previous pass saw
  bool takeUpDue_ = false;  // the next pass takes up the entry in force
  bool takenUp_ = false;
  std::optional<DueStart> due_;
  ScheduleReadReport reportedFindings_;  // lines left out of the table, as last said
  ScheduleTable loggedTable_;            // the table as last said
  std::string label_;
  std::optional<ScheduleEntry> next_;
};
