/*
 * Turns readable file descriptors into handler calls on one thread. The constructor registers each
 * descriptor in the epoll set under a source index, and run() waits on that set, notes which
 * indices are ready and serves them in index order. Handlers may quit the loop or set timers in
 * the middle of a pass, so the exit status is checked again before each step and a timer's expiry
 * is read only when its turn comes. After the handlers, followBunching may re-arm the bunched
 * timer, through the same arm() that setRunning uses.
 */
#include "headless/poll_loop.h"

#include <sys/epoll.h>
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

// Both the blocking mask and the signalfd are built from this set, so they cannot drift apart: a
// signal in only one of them would not reach the loop as a stop request.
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

// What the loop watches, in the order a pass serves them: the stop
// signals, the wake, then the timers by TimerId.
constexpr std::size_t kSignal = 0, kWake = 1, kFirstTimer = 2, kSources = kFirstTimer + kTimerCount;

// Splits the span because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
// ns.
timespec TimespecOf(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

std::chrono::nanoseconds SpanOf(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

void BlockStopSignals() {
  IgnoreWriteFailureSignals();
  const sigset_t set = StopSignalSet();
  // pthread_sigmask returns its error number instead of setting errno.
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "blocking the stop signals");
  }
}

PollLoop::PollLoop() {
  epollFd_ = OwnedFd(CheckedFd(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1"));
  const sigset_t set = StopSignalSet();
  signalFd_ = OwnedFd(CheckedFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC), "signalfd"));
  watch(signalFd_.get(), kSignal);
  wakeFd_ = OwnedFd(CheckedFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd"));
  watch(wakeFd_.get(), kWake);
  for (std::size_t i = 0; i < kTimerCount; ++i) {
    timers_[i].fd = OwnedFd(CheckedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd"));
    watch(timers_[i].fd.get(), kFirstTimer + i);
  }
}

void PollLoop::watch(int fd, std::size_t source) {
  epoll_event event{};
  event.events = EPOLLIN;
  // epoll hands this index back with the event, and run() uses it directly as an array position.
  event.data.u64 = source;
  if (::epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  }
}

void PollLoop::setRunning(TimerId id, bool running, std::chrono::milliseconds period) {
  TimerSetting& timer = timers_[Index(id)];
  // A period of zero means stopped, so a running timer gets at least 1 ms.
  timer.period = running ? std::max(period, std::chrono::milliseconds(1)) : std::chrono::milliseconds(0);
  if (bunching_) bunching_->timerSet(id);
  // A zero value disarms; setting the timer also clears expirations not yet read.
  arm(id, timer.period, timer.period);
}

void PollLoop::bunchWhile(TimerId id, std::function<bool()> holds, int count) {
  bunching_.emplace(id, std::move(holds), count);
}

void PollLoop::arm(TimerId id, std::chrono::nanoseconds first, std::chrono::nanoseconds interval) {
  // itimerspec holds the interval before the first expiry, the reverse of this method's
  // parameters. A zero first expiry disarms the timer whatever the interval is.
  const itimerspec setting{TimespecOf(interval), TimespecOf(first)};
  if (::timerfd_settime(timers_[Index(id)].fd.get(), 0, &setting, nullptr) != 0) {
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
  std::array<epoll_event, kSources> events{};
  while (!exitStatus_) {
    const int ready = ::epoll_wait(epollFd_.get(), events.data(), static_cast<int>(events.size()), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "epoll_wait");
    }
    // Served in a fixed order, whatever order the set reports them in.
    std::array<bool, kSources> readable{};
    // The flags are a snapshot. A source left unserved stays readable and is reported again by the
    // next wait.
    for (int i = 0; i < ready; ++i) readable[events[static_cast<std::size_t>(i)].data.u64] = true;
    if (readable[kSignal]) serveSignals();
    if (readable[kWake] && !exitStatus_) serveWake();
    for (std::size_t i = 0; i < kTimerCount && !exitStatus_; ++i) {
      if (readable[kFirstTimer + i]) serveTimer(static_cast<TimerId>(i));
    }
    if (!exitStatus_) followBunching();
  }
  return *exitStatus_;
}

void PollLoop::serveSignals() {
  signalfd_siginfo info{};
  // Several signals may be pending, so this reads until the non-blocking descriptor is empty or a
  // handler quits.
  while (!exitStatus_ && ::read(signalFd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (stopRequested_) stopRequested_(static_cast<int>(info.ssi_signo));
  }
}

void PollLoop::serveWake() {
  std::uint64_t count = 0;
  // One read takes the whole count and resets it, so five wakes before it give one call. Reading
  // before the call means that a wake during the handler brings another pass.
  if (::read(wakeFd_.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count) && woken_) {
    woken_();
  }
}

void PollLoop::serveTimer(TimerId id) {
  // Nothing to read when the timer was stopped or restarted earlier in this pass.
  if (!takeExpiry(id) || !timerFired_) return;
  const auto fire = [this, id] { timerFired_(id); };
  if (bunching_) {
    bunching_->handBack(id, fire, [this] { return !exitStatus_; });
  } else {
    fire();
  }
}

// The expiry count is dropped: three periods missed still make one tick. With no expiry pending
// the read fails and the result is false.
bool PollLoop::takeExpiry(TimerId id) {
  std::uint64_t expirations = 0;
  return ::read(timers_[Index(id)].fd.get(), &expirations, sizeof expirations) ==
         static_cast<ssize_t>(sizeof expirations);
}

void PollLoop::followBunching() {
  // A stopped timer must leave here, since arming it below would start it again.
  if (!bunching_ || !timers_[Index(bunching_->id())].isRunning() || !bunching_->follow()) return;
  const TimerId id = bunching_->id();
  const std::chrono::nanoseconds period = timers_[Index(id)].period;
  itimerspec current{};
  if (::timerfd_gettime(timers_[Index(id)].fd.get(), &current) != 0) {
    throw std::system_error(errno, std::generic_category(), "timerfd_gettime");
  }
  std::chrono::nanoseconds next = bunching_->firstAfterChange(SpanOf(current.it_value), period);
  // A tick that came due since the pass looked is handed back at once
  // rather than lost to the re-arming.
  if (takeExpiry(id)) next = std::chrono::nanoseconds(0);
  // A tick just taken gives a first expiry of 0, which would disarm the timer; 1 ns makes it due
  // almost at once.
  arm(id, std::max(next, std::chrono::nanoseconds(1)), bunching_->pace(id, period));
}
