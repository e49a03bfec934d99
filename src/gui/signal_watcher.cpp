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

namespace {

constexpr std::array<int, 2> kWatchedSignals = {SIGTERM, SIGINT};

// Write end of the pipe, read by the signal handler; -1 while no watcher exists.
std::atomic<int> signalPipeWriteFd{-1};
struct sigaction previousActions[kWatchedSignals.size()];

extern "C" void writeSignalToPipe(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a pending stop request: losing this byte is harmless.
  [[maybe_unused]] const ssize_t written = ::write(signalPipeWriteFd.load(), &byte, 1);
  errno = savedErrno;
}

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (signalPipeWriteFd.load() != -1) throw std::logic_error("a signal watcher already exists");
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throwErrno("signal pipe");
  readFd_ = fds[0];
  signalPipeWriteFd.store(fds[1]);

  struct sigaction action = {};
  action.sa_handler = writeSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kWatchedSignals.size(); ++i) {
    if (::sigaction(kWatchedSignals[i], &action, &previousActions[i]) != 0) {
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) ::sigaction(kWatchedSignals[j], &previousActions[j], nullptr);
      ::close(fds[0]);
      ::close(fds[1]);
      signalPipeWriteFd.store(-1);
      throw std::system_error(error, std::generic_category(), "signal handler");
    }
  }

  notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
}

SignalWatcher::~SignalWatcher() {
  for (std::size_t i = 0; i < kWatchedSignals.size(); ++i) {
    ::sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
  }
  delete notifier_;
  ::close(signalPipeWriteFd.exchange(-1));
  ::close(readFd_);
}

void SignalWatcher::readSignals() {
  unsigned char byte = 0;
  while (::read(readFd_, &byte, 1) == 1) onSignal_();
}
