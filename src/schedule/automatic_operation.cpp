/*
 * Runs the time table while automatic is selected and steps the first start after power-on. Both
 * paths meet in the scheduler: an entry it has taken up replaces the power-on start. The power-on
 * steps advance one state per timer tick at most.
 */
#include "schedule/automatic_operation.h"

#include <utility>

#include "base/format_text.h"

AutomaticOperation::AutomaticOperation(MeasurementControl& measurement, AutomaticOperationEvents& events,
                                       StationTimers& timers, const ClockSnapshot& clock, Scheduler::Say say)
    : measurement_(measurement), events_(events), timers_(timers), clock_(clock), say_(std::move(say)),
      scheduler_(measurement, clock, say_) {}

void AutomaticOperation::SelectAutomatic() {
  automatic_ = true;
  scheduler_.Resume();
  say_(LogLevel::kInfo, "$HST:Switched to automatic");
}

void AutomaticOperation::SelectManual() {
  automatic_ = false;
  say_(LogLevel::kInfo, "$HST:Switched to manual");
}

void AutomaticOperation::Tick() {
  if (automatic_) ConsultSchedule();
}

void AutomaticOperation::ConsultSchedule() {
  // A copy, because ScheduleNext() rewrites the text behind the reference.
  const std::string shown = scheduler_.nextEntryText();
  scheduler_.ReadSchedule();
  scheduler_.ScheduleNext();
  if (scheduler_.nextEntryText() != shown) events_.nextEntryChanged(scheduler_.nextEntryText());
}

void AutomaticOperation::PowerOnStep() {
  switch (powerOnStart_) {
    case PowerOnStart::Announce:
      say_(LogLevel::kInfo, "$HST:Auto start due to PON");
      powerOnStart_ = PowerOnStart::AwaitMinute;
      break;
    case PowerOnStart::AwaitMinute: {
      const unsigned second = clock_.second;
      // At second 45 this shows "Timer = 15sec". Only a tick that sees second 0 ends the wait; the
      // start follows on the next tick.
      events_.powerOnCountdown(static_cast<int>(second), FormatText("Timer =%3usec", 60 - second));
      if (second == 0) powerOnStart_ = PowerOnStart::Start;
      break;
    }
    case PowerOnStart::Start:
      // The time table's entry in force, taken up, decides instead.
      if (!(automatic_ && scheduler_.hasTakenUpEntry())) measurement_.RequestStart();
      // The state stays at Start, so a further tick would request the start again.
      timers_.stop(TimerId::PowerOnStart);
      break;
  }
}
