#pragma once
// The station's timers: which run and how often is the core's business; a
// driver (Qt timers in the desktop program, timerfds in the headless one, a
// test's hand) only makes the ticks happen and hands each one back to the
// station as TimerFired(id).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

enum class TimerId {
  Main,              // the three-phase main cycle
  AutoRestart,       // stop and restart after data loss or a receiver reset
  PowerOnStart,      // the first measurement at the next full minute
  ReceiverWatchdog,  // ends the station when the receiver stays silent
  BoxClose,          // closes message boxes nobody answers; runs while one is open
};
inline constexpr std::size_t kTimerCount = 5;

constexpr std::chrono::milliseconds TimerPeriod(TimerId id) {
  using std::chrono::milliseconds;
  switch (id) {
    case TimerId::Main: return milliseconds(60);
    case TimerId::AutoRestart: return milliseconds(3000);
    case TimerId::PowerOnStart: return milliseconds(150);
    case TimerId::ReceiverWatchdog: return milliseconds(1000);
    case TimerId::BoxClose: return milliseconds(1000);
  }
  return milliseconds(1000);
}

// Makes ticks happen. Called on the station's thread only.
class TimerDriver {
 public:
  virtual ~TimerDriver() = default;
  // Starts the ticks of a stopped timer or stops those of a running one;
  // called only when that changes, so a running timer keeps its phase.
  virtual void setRunning(TimerId id, bool running, std::chrono::milliseconds period) = 0;
};

// The core's record of which timers run; tells the driver of every change.
class StationTimers {
 public:
  explicit StationTimers(TimerDriver& driver) : driver_(driver) {}
  void start(TimerId id) { set(id, true); }
  void stop(TimerId id) { set(id, false); }
  bool isRunning(TimerId id) const { return running_[static_cast<std::size_t>(id)]; }
  // Whether a timer other than `id` runs.
  bool isAnyRunningBut(TimerId id) const {
    for (std::size_t i = 0; i < kTimerCount; ++i) {
      if (i != static_cast<std::size_t>(id) && running_[i]) return true;
    }
    return false;
  }

 private:
  void set(TimerId id, bool running) {
    bool& current = running_[static_cast<std::size_t>(id)];
    if (current == running) return;
    current = running;
    driver_.setRunning(id, running, TimerPeriod(id));
  }
  TimerDriver& driver_;
  std::array<bool, kTimerCount> running_{};
};

// A driver's one timer whose ticks come in bunches while a condition holds:
// the rule both drivers follow. While the condition holds, each expiry of the
// timer hands back `count` ticks in a row and the timer runs at `count`
// periods, so its loop wakes `count` times less often and no tick is left
// out. The driver asks follow() after every pass of its loop (never between
// the ticks of a bunch) and re-arms the timer when the pace changed; a start
// or stop of the timer ends the bunching until a pass finds the condition
// again. The driver's thread only.
class TimerBunching {
 public:
  TimerBunching(TimerId id, std::function<bool()> holds, int count)
      : id_(id), holds_(std::move(holds)), count_(std::max(count, 1)) {}

  TimerId id() const { return id_; }
  bool isBunched(TimerId id) const { return id == id_ && bunched_; }
  // Ticks handed back at one expiry of timer `id`.
  int ticksPerExpiry(TimerId id) const { return isBunched(id) ? count_ : 1; }
  // Hands back the ticks of one expiry of timer `id`, each by `fire()`, as
  // long as `goesOn()` holds before it; the ticks of a bunch end early when
  // one of them starts or stops the timer.
  template <typename Fire, typename GoesOn>
  void handBack(TimerId id, Fire&& fire, GoesOn&& goesOn) {
    const int ticks = ticksPerExpiry(id);
    const unsigned settings = settings_;
    for (int tick = 0; tick < ticks && settings_ == settings && goesOn(); ++tick) fire();
  }
  // The interval timer `id` runs at, given its period.
  template <typename Duration>
  Duration pace(TimerId id, Duration period) const {
    return isBunched(id) ? period * count_ : period;
  }
  // After a pass: asks the condition; true when the pace changed.
  bool follow() {
    const bool bunched = holds_();
    if (bunched == bunched_) return false;
    bunched_ = bunched;
    return true;
  }
  // The timer `id` was started or stopped.
  void timerSet(TimerId id) {
    if (id != id_) return;
    bunched_ = false;
    ++settings_;
  }
  // The first expiry after a change of pace, from the time left to the next
  // one: when the next tick would have come, and never more than one period
  // away (once the bunches end, or when a coarse timer reports a little more
  // than the period it runs at).
  template <typename Duration>
  static Duration firstAfterChange(Duration left, Duration period) {
    return std::min(left, period);
  }

 private:
  TimerId id_;
  std::function<bool()> holds_;
  int count_;
  bool bunched_ = false;  // the timer runs at `count_` periods
  unsigned settings_ = 0;  // starts and stops of the timer, so that a bunch sees them
};
