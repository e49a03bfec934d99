#pragma once
// A timer driver that makes no ticks: tests fire the station's timers by
// hand and ask the station which of them run.
#include "base/station_timers.h"

class IdleTimers : public TimerDriver {
 public:
  void setRunning(TimerId, bool, std::chrono::milliseconds) override {}
};
