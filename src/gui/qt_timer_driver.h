#pragma once
// The station's timers as Qt timers of the main window: the core says which
// run and how often, the event loop makes the ticks and hands each back as
// the station's TimerFired. GUI thread only.
//
// One timer may be bunched (bunchWhile): while its condition holds, each of
// its timeouts hands back `count` ticks in a row, back to back, and it times
// out once every `count` periods, so the event loop wakes `count` times less
// often and no tick is left out. The condition is asked after every pass of
// the event loop (when the loop is about to wait), never between the ticks of
// a bunch; when it no longer holds, the ticks come one per period again, the
// next within one period.
#include <QObject>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "base/station_timers.h"

class QTimer;

class QtTimerDriver : public TimerDriver {
 public:
  // The timers become children of `owner` under their object names
  // ("Timer", "Timer1", "Timer2", "Timer3", "BoxTimer"); `fired` gets every tick.
  QtTimerDriver(QObject& owner, std::function<void(TimerId)> fired);

  void setRunning(TimerId id, bool running, std::chrono::milliseconds period) override;

  // From now on, while `holds()` is true after a pass of the application's
  // event loop, timer `id` hands back `count` ticks in a row once every
  // `count` periods; its next bunch comes when its next tick would have. A
  // bunch ends early when a tick stops or starts its timer. Once, after the
  // application object exists.
  void bunchWhile(TimerId id, std::function<bool()> holds, int count);

  // A timeout of timer `id`: one tick, or a bunch while it is bunched. Its
  // timer's timeout calls this.
  void serveTimeout(TimerId id);
  // After a pass of the event loop: the bunched timer's pace follows its
  // condition. The event loop calls this each time it is about to wait.
  void followBunching();

 private:
  static constexpr std::size_t Index(TimerId id) { return static_cast<std::size_t>(id); }
  // The interval timer `id` runs at: its period, or a bunch's `count` periods.
  std::chrono::milliseconds pace(TimerId id) const;

  QObject& owner_;
  std::function<void(TimerId)> fired_;
  std::array<QTimer*, kTimerCount> timers_{};
  std::array<std::chrono::milliseconds, kTimerCount> periods_{};  // as last started
  std::optional<TimerBunching> bunching_;
};
