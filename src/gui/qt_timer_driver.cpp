#include "gui/qt_timer_driver.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <algorithm>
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

QtTimerDriver::QtTimerDriver(QObject& owner, std::function<void(TimerId)> fired)
    : owner_(owner), fired_(std::move(fired)) {
  for (std::size_t i = 0; i < kTimerCount; ++i) {
    const auto id = static_cast<TimerId>(i);
    auto* timer = new QTimer(&owner);
    timer->setObjectName(TimerName(id));
    timer->setInterval(TimerPeriod(id));
    QObject::connect(timer, &QTimer::timeout, &owner, [this, id] { serveTimeout(id); });
    timers_[i] = timer;
    periods_[i] = TimerPeriod(id);
  }
}

void QtTimerDriver::setRunning(TimerId id, bool running, std::chrono::milliseconds period) {
  QTimer* timer = timers_[Index(id)];
  if (!running) {
    timer->stop();
  } else if (!timer->isActive()) {
    periods_[Index(id)] = period;
    timer->start(period);
  } else {
    return;  // a running timer keeps its phase and its pace
  }
  if (bunching_) bunching_->timerSet(id);
}

void QtTimerDriver::bunchWhile(TimerId id, std::function<bool()> holds, int count) {
  bunching_.emplace(id, std::move(holds), count);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &owner_, [this] { followBunching(); });
  }
}

std::chrono::milliseconds QtTimerDriver::pace(TimerId id) const {
  const std::chrono::milliseconds period = periods_[Index(id)];
  return bunching_ ? bunching_->pace(id, period) : period;
}

void QtTimerDriver::serveTimeout(TimerId id) {
  QTimer* timer = timers_[Index(id)];
  // After a change of pace the first timeout came at the time left; the
  // timer runs at its pace from here on. A tick that stops or restarts the
  // timer below has the last word.
  if (timer->intervalAsDuration() != pace(id)) timer->setInterval(pace(id));
  const auto fire = [this, id] { fired_(id); };
  if (bunching_) {
    bunching_->handBack(id, fire, [] { return true; });
  } else {
    fire();
  }
}

void QtTimerDriver::followBunching() {
  if (!bunching_) return;
  QTimer* timer = timers_[Index(bunching_->id())];
  if (!timer->isActive() || !bunching_->follow()) return;
  // A tick already due comes at once.
  const std::chrono::milliseconds left(std::max(timer->remainingTime(), 0));
  timer->start(bunching_->firstAfterChange(left, periods_[Index(bunching_->id())]));
}
