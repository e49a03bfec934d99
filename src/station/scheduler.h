#pragma once
// Automatic operation from the daily time table "scheduler.cfg".
//
// Every scheduler pass (phase 2 of the main timer, while Automatic is
// selected) re-reads the table, shows the next entry in Label20, presses Stop
// 2 s before an entry's time and, at its time, sets the entry's mode and
// either starts a measurement (loading the entry's frequency program first),
// starts a spectral overview (mode 8) or does nothing more (mode 0). The
// table repeats every day.
//
// An entry is "next" from the second after the previous next entry's time
// up to its own time, so an entry placed after a later one in the file, or a
// second entry with the same time, never fires.
//
// Nothing is lost to a pass that comes late: the scheduler remembers the
// last second a pass saw, so a stop or start whose second fell between two
// passes (the GUI thread held by a message box or a slow disk, the clock
// stepped forward) still fires at the next pass, with a host message saying
// how late; one missed by a minute or more is skipped with a host message.
// A start that has to wait (for the program load, or for the previous
// measurement to end) is tried again on every pass, for up to that minute.
//
// Owned by the Station; GUI thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "config/schedule_file.h"

class Station;

class Scheduler {
 public:
  static constexpr std::int64_t kStopLead = 2;      // s: Stop before an entry's time
  static constexpr std::int64_t kLateLimit = 60;    // s: an action this late is skipped
  static constexpr const char* kFile = "scheduler.cfg";

  explicit Scheduler(Station& station) : station_(station) {}

  // Re-reads the time table.
  void ReadSchedule();
  // Chooses and shows the next entry; fires the stop and start actions due
  // since the previous pass.
  void ScheduleNext();
  // Automatic operation selected again: the time spent in manual operation
  // is not counted as missed.
  void Resume();

  ScheduleTable table;
  bool scheduleFileAnnounced = false;   // once per program run
  bool noMoreEntriesAnnounced = false;  // once per program run
  bool startIssued = false;  // Start was pressed for an entry; cleared once the state machine left state 2

 private:
  // A stop or start of the table, at a second of the day.
  struct Action {
    std::int64_t second;  // of the day
    bool stop;
    ScheduleEntry entry;
  };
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
  void take(const Action& action, std::int64_t at, std::int64_t late);
  void tryDueStart(std::int64_t nowAbs);

  Station& station_;
  std::optional<std::int64_t> lastPass_;  // absolute second the previous pass saw
  std::optional<DueStart> due_;
  ScheduleReadReport reportedFindings_;  // lines left out of the table, as last said
  ScheduleTable loggedTable_;            // the table as last said
  std::string label_;
};
