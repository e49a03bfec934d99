/*
 * Keeps one QTimer per TimerId, created once and afterwards only started or stopped. The id's
 * numeric value is also its index into timers_.
 */
#include "gui/qt_timer_driver.h"

#include <QTimer>
#include <utility>

namespace {

// The object names the main window's timers carry.
const char* TimerName(TimerId id) {
  switch (id) {
    case TimerId::Main: return "Timer";
    case TimerId::AutoRestart: return "Timer1";
    case TimerId::PowerOnStart: return "Timer2";
    case TimerId::ReceiverWatchdog: return "Timer3";
    case TimerId::BoxClose: return "BoxTimer";
  }
  return "";
}

}  // namespace

QtTimerDriver::QtTimerDriver(QObject& owner, std::function<void(TimerId)> fired) {
  for (std::size_t i = 0; i < kTimerCount; ++i) {
    const auto id = static_cast<TimerId>(i);
    auto* timer = new QTimer(&owner);
    timer->setObjectName(TimerName(id));
    timer->setInterval(TimerPeriod(id));
    // Each connection holds its own copy of `fired`; with `owner` as context, it ends when the
    // owner is destroyed.
    QObject::connect(timer, &QTimer::timeout, &owner, [fired, id] { fired(id); });
    timers_[i] = timer;
  }
}

void QtTimerDriver::setRunning(TimerId id, bool running, std::chrono::milliseconds period) {
  QTimer* timer = timers_[static_cast<std::size_t>(id)];
  if (!running) {
    timer->stop();
  } else if (!timer->isActive()) {
    // A running timer is left alone, since restarting it would put off its next tick; a new period
    // takes effect only after a stop.
    timer->start(period);
  }
}
