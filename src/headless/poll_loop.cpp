/*
 * Waits in one poll call on a signal descriptor, a wake counter and a set of timers, and turns
 * each readiness into a callback on the thread that calls run(). The stop signals must be blocked
 * first, or they take their normal action instead of reaching the descriptor. Callbacks may call
 * quit(), which stores the exit status that ends the loop.
 */
#include "headless/poll_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdint>
#include <system_error>

#include "base/write_signals.h"

namespace {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

int CheckedFd(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::generic_category(), what);
  return fd;
}

// Splits the period because the nanosecond field must stay below one second: 1500 ms becomes 1 s
// and 500000000 ns.
timespec TimespecOf(std::chrono::milliseconds period) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::nanoseconds(period - seconds).count())};
}

}  // namespace

// Threads inherit the signal mask of their creator, so this has to run before any thread starts.
void BlockStopSignals() {
  IgnoreWriteFailureSignals();
  const sigset_t set = StopSignalSet();
  // pthread_sigmask returns its error code and leaves errno alone.
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "blocking the stop signals");
  }
}

PollLoop::PollLoop() {
  const sigset_t set = StopSignalSet();
  signalFd_ = OwnedFd(CheckedFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC), "signalfd"));
  wakeFd_ = OwnedFd(CheckedFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd"));
  for (OwnedFd& timer : timers_) {
    timer = OwnedFd(CheckedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd"));
  }
}

void PollLoop::setRunning(TimerId id, bool running, std::chrono::milliseconds period) {
  // A zero value disarms; setting the timer also clears expirations not yet read.
  const timespec interval = running ? TimespecOf(std::max(period, std::chrono::milliseconds(1))) : timespec{};
  // Interval and first expiry are equal, so the first call comes one full period after the start.
  const itimerspec setting{interval, interval};
  if (::timerfd_settime(timers_[Index(id)].get(), 0, &setting, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "timerfd_settime");
  }
}

void PollLoop::wake() {
  const std::uint64_t one = 1;
  // A full counter already holds a pending wake: nothing is lost.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_.get(), &one, sizeof one);
}

void PollLoop::quit(int exitStatus) {
  // The first status wins; later calls change nothing.
  if (!exitStatus_) exitStatus_ = exitStatus;
}

int PollLoop::run() {
  constexpr std::size_t kSignal = 0, kWake = 1, kFirstTimer = 2;
  std::array<pollfd, kFirstTimer + kTimerCount> fds{};
  fds[kSignal] = {signalFd_.get(), POLLIN, 0};
  fds[kWake] = {wakeFd_.get(), POLLIN, 0};
  for (std::size_t i = 0; i < kTimerCount; ++i) fds[kFirstTimer + i] = {timers_[i].get(), POLLIN, 0};

  while (!exitStatus_) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[kSignal].revents != 0) serveSignals();
    // The stop callback may already have quit, and then neither the wake nor the timers are
    // served.
    if (fds[kWake].revents != 0 && !exitStatus_) serveWake();
    for (std::size_t i = 0; i < kTimerCount && !exitStatus_; ++i) {
      if (fds[kFirstTimer + i].revents != 0) serveTimer(static_cast<TimerId>(i));
    }
  }
  return *exitStatus_;
}

void PollLoop::serveSignals() {
  signalfd_siginfo info{};
  while (!exitStatus_ && ::read(signalFd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (stopRequested_) stopRequested_(static_cast<int>(info.ssi_signo));
  }
}

void PollLoop::serveWake() {
  std::uint64_t count = 0;
  // One read takes the whole count and resets it, so three wakes before it give one callback,
  // which must handle everything queued.
  if (::read(wakeFd_.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count) && woken_) {
    woken_();
  }
}

void PollLoop::serveTimer(TimerId id) {
  // Nothing to read when the timer was stopped or restarted earlier in this pass.
  std::uint64_t expirations = 0;
  // The expiration count is not passed on: periods missed during a slow callback merge into one
  // call.
  if (::read(timers_[Index(id)].get(), &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations) &&
      timerFired_) {
    timerFired_(id);
  }
}
