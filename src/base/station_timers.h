#pragma once
// The station's timers: which run and how often is the core's business; a
// driver (Qt timers in the desktop program, timerfds in the headless one, a
// test's hand) only makes the ticks happen and hands each one back to the
// station as TimerFired(id).
#include <array>
#include <chrono>
#include <cstddef>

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
