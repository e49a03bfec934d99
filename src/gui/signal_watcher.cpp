/*
 * Turns SIGTERM, SIGINT and SIGHUP into callbacks on the Qt event loop by way of a pipe. The
 * handler writes a byte, a socket notifier wakes the watcher, and readSignals calls onSignal_ for
 * each byte read. If InstallStopSignalHandlers runs first, signals wait in the pipe until a
 * watcher exists, and the handlers outlive that watcher, which restores only what it installed
 * itself.
 */
#include "gui/signal_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

#include "base/write_signals.h"

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; -1 while no handlers are installed. The write end is read
// by the signal handler.
std::atomic<int> signalPipeWriteFd{-1};
int signalPipeReadFd = -1;
struct sigaction previousActions[kStopSignals.size()];
bool watcherExists = false;

extern "C" void writeSignalToPipe(int signalNumber) {
  // The handler may interrupt code that is about to check errno, so write() must not leave its own
  // value there.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a pending stop request: losing this byte is harmless.
  [[maybe_unused]] const ssize_t written = ::write(signalPipeWriteFd.load(), &byte, 1);
  errno = savedErrno;
}

void installHandlers() {
  int fds[2];
  // O_NONBLOCK serves both ends: the handler cannot hang on a full pipe, and the loop in
  // readSignals ends on an empty one.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "signal pipe");
  signalPipeReadFd = fds[0];
  // Stored before any handler is installed, so the handler does not find -1 here.
  signalPipeWriteFd.store(fds[1]);

  struct sigaction action = {};
  action.sa_handler = writeSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (::sigaction(kStopSignals[i], &action, &previousActions[i]) != 0) {
      // Saved first, because the cleanup calls below may overwrite errno.
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) ::sigaction(kStopSignals[j], &previousActions[j], nullptr);
      ::close(fds[0]);
      ::close(fds[1]);
      signalPipeReadFd = -1;
      signalPipeWriteFd.store(-1);
      throw std::system_error(error, std::generic_category(), "signal handler");
    }
  }
}

void restoreHandlers() {
  // The old actions return before the pipe closes, so later signals do not lead to a closed
  // descriptor.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
  ::close(signalPipeWriteFd.exchange(-1));
  ::close(signalPipeReadFd);
  signalPipeReadFd = -1;
}

}  // namespace

void InstallStopSignalHandlers() {
  IgnoreWriteFailureSignals();
  if (signalPipeWriteFd.load() == -1) installHandlers();
}

SignalWatcher::SignalWatcher(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (watcherExists) throw std::logic_error("a signal watcher already exists");
  if (signalPipeWriteFd.load() == -1) {
    installHandlers();
    ownsHandlers_ = true;
  }
  // Set last: if installHandlers throws, the destructor does not run, and a flag already set would
  // block later watchers.
  watcherExists = true;
  // Level-triggered: signals already waiting in the pipe are served at the
  // first pass of the event loop.
  notifier_ = new QSocketNotifier(signalPipeReadFd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
}

SignalWatcher::~SignalWatcher() {
  // Deleted before restoreHandlers closes the descriptor it watches.
  delete notifier_;
  if (ownsHandlers_) restoreHandlers();
  watcherExists = false;
}

void SignalWatcher::readSignals() {
  unsigned char byte = 0;
  while (::read(signalPipeReadFd, &byte, 1) == 1) onSignal_();
}
