#pragma once
// The headless program's event loop and timer driver: one poll over a
// timerfd per station timer, a signalfd for the stop signals and an eventfd
// that worker threads use to wake the loop (the GUI queue's wake).
//
// A timer whose file became readable is handed back once per pass, however
// many periods went by while the loop was busy, so a late loop never
// replays a burst of ticks. A timer stopped during a pass is not handed
// back later in that pass. After quit, nothing more is dispatched.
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
  static constexpr std::size_t Index(TimerId id) { return static_cast<std::size_t>(id); }
  void serveSignals();
  void serveWake();
  void serveTimer(TimerId id);

  std::function<void(TimerId)> timerFired_;
  std::function<void()> woken_;
  std::function<void(int)> stopRequested_;
  std::array<OwnedFd, kTimerCount> timers_;  // by TimerId
  OwnedFd signalFd_;
  OwnedFd wakeFd_;
  std::optional<int> exitStatus_;  // set by quit
};
