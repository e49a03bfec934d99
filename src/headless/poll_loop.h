#pragma once
// The headless program's event loop and timer driver: one epoll set over a
// timerfd per station timer, a signalfd for the stop signals and an eventfd
// that worker threads use to wake the loop (the station queue's wake).
//
// A timer whose file became readable is handed back once per pass, however
// many periods went by while the loop was busy, so a late loop never
// replays a burst of ticks. A timer stopped during a pass is not handed
// back later in that pass. After quit, nothing more is dispatched.
//
// One timer may be bunched (bunchWhile): while its condition holds, its
// ticks come `count` at a time, back to back, once every `count` periods, so
// the loop wakes `count` times less often and no tick is left out. The
// condition is asked after every pass, never between the ticks of a bunch;
// when it no longer holds, the ticks come one per period again from then on.
//
// SIGTERM, SIGINT and SIGHUP reach the loop only while they are blocked in
// every thread: call BlockStopSignals first thing in main, before any thread
// exists. A stop signal that arrives during the start-up waits and is served
// at the loop's first pass.
//
// Thread use: wake() from any thread; everything else on the loop's thread.
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "base/station_timers.h"

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and the threads it
// starts later), so that they wait for the loop's signalfd, and ignores the
// signals of failed writes (IgnoreWriteFailureSignals).
void BlockStopSignals();

class PollLoop : public TimerDriver {
 public:
  // Throws std::system_error when a file descriptor cannot be made.
  PollLoop();
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  // What the loop calls, on its thread: a timer's tick, a wake() from any
  // thread, a stop signal with its number.
  void onTimer(std::function<void(TimerId)> handler) { timerFired_ = std::move(handler); }
  void onWake(std::function<void()> handler) { woken_ = std::move(handler); }
  void onStopSignal(std::function<void(int)> handler) { stopRequested_ = std::move(handler); }

  // TimerDriver
  void setRunning(TimerId id, bool running, std::chrono::milliseconds period) override;

  // From now on, while `holds()` is true after a pass, timer `id` hands back
  // `count` ticks in a row once every `count` periods; its next bunch comes
  // when its next tick would have. A tick that came due meanwhile is not
  // lost to the change of pace. A bunch ends early when its timer is stopped
  // or started again, or the loop quits, during it. Once, before run().
  void bunchWhile(TimerId id, std::function<bool()> holds, int count);

  // Makes the loop call `woken` at its next pass. Any thread.
  void wake();

  // Ends run() once the current dispatch returns, also when run() has not
  // started yet; run() then returns `exitStatus`.
  void quit(int exitStatus);

  // Polls and dispatches until quit; returns the exit status given to quit.
  // Throws std::system_error when polling fails.
  int run();

 private:
  // A file descriptor closed with its owner.
  class OwnedFd {
   public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
      if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    OwnedFd& operator=(OwnedFd&& other) noexcept {
      std::swap(fd_, other.fd_);
      return *this;
    }
    int get() const { return fd_; }

   private:
    int fd_ = -1;
  };
  // What a timer is set to, as the loop last set it.
  struct TimerSetting {
    OwnedFd fd;
    std::chrono::milliseconds period{0};  // zero while stopped
    bool isRunning() const { return period.count() > 0; }
  };
  static constexpr std::size_t Index(TimerId id) { return static_cast<std::size_t>(id); }
  void watch(int fd, std::size_t source);
  void serveSignals();
  void serveWake();
  // Hands back the tick of one expiry, or the ticks of a bunch.
  void serveTimer(TimerId id);
  // Whether the timer's file held an expiry, which this takes.
  bool takeExpiry(TimerId id);
  // After a pass: the bunched timer's pace follows its condition.
  void followBunching();
  // Re-arms a running timer at `interval`; its next tick comes at `first`.
  void arm(TimerId id, std::chrono::nanoseconds first, std::chrono::nanoseconds interval);

  std::function<void(TimerId)> timerFired_;
  std::function<void()> woken_;
  std::function<void(int)> stopRequested_;
  OwnedFd epollFd_;
  std::array<TimerSetting, kTimerCount> timers_;  // by TimerId
  OwnedFd signalFd_;
  OwnedFd wakeFd_;
  std::optional<TimerBunching> bunching_;
  std::optional<int> exitStatus_;  // set by quit
};
