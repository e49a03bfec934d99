#pragma once
// The station's timers as Qt timers of the main window: the core says which
// run and how often, the event loop makes the ticks and hands each back as
// the station's TimerFired. GUI thread only.
#include <QObject>
#include <array>
#include <functional>

#include "base/station_timers.h"

class QTimer;

class QtTimerDriver : public TimerDriver {
 public:
  // The timers become children of `owner` under their object names
  // ("Timer", "Timer1", "Timer2", "Timer3", "BoxTimer"); `fired` gets every tick.
  QtTimerDriver(QObject& owner, std::function<void(TimerId)> fired);

  void setRunning(TimerId id, bool running, std::chrono::milliseconds period) override;

 private:
  std::array<QTimer*, kTimerCount> timers_{};
};
