#pragma once
// The station still switches its timers as widgets of its window
// (setEnabled(Widget::Timer…)) and takes their ticks through the main
// window's handlers. This is the one place that translates both ways, until
// the station runs its timers through a TimerDriver itself.
#include <optional>

#include "base/station_window.h"
#include "station/main_form_handlers.h"
#include "station/station_timers.h"

inline std::optional<TimerId> TimerOfWidget(Widget widget) {
  switch (widget) {
    case Widget::Timer: return TimerId::Main;
    case Widget::Timer1: return TimerId::AutoRestart;
    case Widget::Timer2: return TimerId::PowerOnStart;
    case Widget::Timer3: return TimerId::ReceiverWatchdog;
    case Widget::BoxTimer: return TimerId::BoxClose;
    default: return std::nullopt;
  }
}

// The timers as window widgets: enabling one that runs keeps its period
// going, as a window's timer does.
class WidgetTimers {
 public:
  explicit WidgetTimers(TimerDriver& driver) : timers_(driver) {}

  void setEnabled(Widget widget, bool enabled) {
    const std::optional<TimerId> id = TimerOfWidget(widget);
    if (!id) return;
    if (!enabled) {
      timers_.stop(*id);
    } else if (!timers_.isRunning(*id)) {
      timers_.start(*id);
    }
  }

 private:
  StationTimers timers_;
};

inline void FireWidgetTimer(MainFormHandlers& station, TimerId id) {
  switch (id) {
    case TimerId::Main: station.TimerTimer(); break;
    case TimerId::AutoRestart: station.Timer1Timer(); break;
    case TimerId::PowerOnStart: station.Timer2Timer(); break;
    case TimerId::ReceiverWatchdog: station.Timer3Timer(); break;
    case TimerId::BoxClose: station.BoxTimerTimer(); break;
  }
}
