#pragma once
// Unattended operation: the automatic/manual selection, the daily time table
// and the first measurement after power-on.
//
// Inputs: the operator's selection (SelectAutomatic, SelectManual), the main
// cycle's time-table phase (Tick) and the power-on timer's ticks
// (PowerOnStep), each with the station's clock snapshot already taken; the
// time table is "scheduler.cfg" in the working folder. It acts on the
// measurement only through MeasurementControl, says what it does as host
// messages, stops the power-on timer when its start is done, and tells its
// owner what the owner shows through AutomaticOperationEvents.
//
// Owned by the station; station thread only.
#include <string>

#include "base/clock.h"
#include "base/station_timers.h"
#include "config/measurement_control.h"
#include "schedule/scheduler.h"

class AutomaticOperationEvents {
 public:
  virtual ~AutomaticOperationEvents() = default;
  // The text that shows the next entry changed.
  virtual void nextEntryChanged(const std::string& text) = 0;
  // The power-on start counts down to the full minute.
  virtual void powerOnCountdown(int percent, std::string text) = 0;
};

class AutomaticOperation {
 public:
  AutomaticOperation(MeasurementControl& measurement, AutomaticOperationEvents& events, StationTimers& timers,
                     const ClockSnapshot& clock, Scheduler::Say say);

  // The operator's selection. Automatic operation (again) takes up the time
  // table's entry in force at the next pass.
  void SelectAutomatic();
  void SelectManual();
  // The main cycle's time-table phase: in automatic operation, one pass of the time table.
  void Tick();
  // One pass of the time table, whatever the selection: reads it and acts on it.
  void ConsultSchedule();
  // One tick of the power-on timer: announces the start, counts down to the
  // next full minute and starts the measurement then, unless the time
  // table's entry in force decides instead.
  void PowerOnStep();

  bool isAutomatic() const { return automatic_; }
  // "Next sched.: ..." as last shown; empty before the first pass.
  const std::string& nextEntryText() const { return scheduler_.nextEntryText(); }
  const std::optional<ScheduleEntry>& nextEntry() const { return scheduler_.nextEntry(); }

 private:
  // The first measurement after power-on, at the next full minute.
  enum class PowerOnStart { Announce, AwaitMinute, Start };

  MeasurementControl& measurement_;
  AutomaticOperationEvents& events_;
  StationTimers& timers_;
  const ClockSnapshot& clock_;
  Scheduler::Say say_;
  Scheduler scheduler_;
  bool automatic_ = false;
  PowerOnStart powerOnStart_ = PowerOnStart::Announce;
};
