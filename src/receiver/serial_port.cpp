#include "receiver/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>

#include "base/format_text.h"
#include "base/lock_holder.h"

namespace {

std::optional<speed_t> SpeedOfCode(int speedCode) {
  switch (speedCode) {
    case SerialPort::kSpeedCode: return B115200;
    default: return std::nullopt;
  }
}

// On failure errno is left as the failing call set it, for open to store.
bool Configure(int descriptor, speed_t speed) {
  if (::ioctl(descriptor, TIOCEXCL) != 0) return false;
  termios settings{};
  if (::tcgetattr(descriptor, &settings) != 0) return false;
  ::cfmakeraw(&settings);  // 8 data bits, no parity, no translation
  // cfmakeraw leaves the stop bits alone, so they are set here.
  settings.c_cflag &= ~CSTOPB;  // one stop bit
  // CLOCAL ignores the carrier line, so a device without one still works; CREAD turns the receiver
  // on.
  settings.c_cflag |= CLOCAL | CREAD;
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) return false;
  if (::tcsetattr(descriptor, TCSANOW, &settings) != 0) return false;
  int lines = TIOCM_DTR | TIOCM_RTS;
  // A pseudo-terminal has no modem lines and answers with one of these two errors, which must not
  // fail the open.
  if (::ioctl(descriptor, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return false;
  return true;
}

// Sleeps until a descriptor of `watched` is ready or `timeout` passes. The
// last one is the interrupt's event descriptor: an interrupt that ended the
// sleep is taken, so it ends no later one.
void SleepOn(std::span<pollfd> watched, std::chrono::milliseconds timeout) {
  const int timeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
  if (::poll(watched.data(), watched.size(), timeoutMs) > 0 && watched.back().revents != 0) {
    std::uint64_t interrupts = 0;
    [[maybe_unused]] const ssize_t drained = ::read(watched.back().fd, &interrupts, sizeof interrupts);
  }
}

}  // namespace

// Non-blocking, so neither raising nor draining an interrupt can stall a thread. It outlives each
// open and close of the port.
SerialPort::SerialPort() : interrupt_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (interrupt_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

SerialPort::~SerialPort() {
  // Comes before the eventfd is closed, because closing the port still writes to it.
  close();
  ::close(interrupt_);
}

bool SerialPort::open(const std::string& devicePath, int speedCode) {
  close();
  const std::optional<speed_t> speed = SpeedOfCode(speedCode);
  if (!speed) {
    openError_.store(EINVAL, std::memory_order_release);
    return false;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier and lets read return at once when nothing
  // has arrived.
  const int descriptor = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    openError_.store(errno, std::memory_order_release);
    return false;
  }
  // The terminal's exclusive mode keeps other users out but not root, so the
  // lock comes first; a port another process holds is left as it is.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // errno is stored before the descriptor is closed, which could overwrite it.
    openError_.store(errno == EWOULDBLOCK ? EBUSY : errno, std::memory_order_release);
    ::close(descriptor);
    return false;
  }
  if (!Configure(descriptor, *speed)) {
    openError_.store(errno, std::memory_order_release);
    ::close(descriptor);
    return false;
  }
  openError_.store(0, std::memory_order_release);
  // Published only once locked and configured, so other threads see the port either closed or
  // ready.
  std::unique_lock lock(descriptorLock_);
  descriptor_ = descriptor;
  return true;
}

bool SerialPort::isOpen() const {
  std::shared_lock lock(descriptorLock_);
  return descriptor_ >= 0;
}

// Returns the bytes read, 0 when nothing is waiting, or -1 when the port is closed, hung up or
// failing.
int SerialPort::read(std::uint8_t* buffer, std::size_t capacity) {
  std::shared_lock lock(descriptorLock_);
  if (descriptor_ < 0) return -1;
  if (capacity == 0) return 0;
  for (;;) {
    const ssize_t count = ::read(descriptor_, buffer, capacity);
    if (count > 0) return static_cast<int>(count);
    if (count == 0) return -1;  // a terminal reads end-of-file only after a hang-up
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void SerialPort::waitForInput(std::chrono::milliseconds timeout) {
  int descriptor;
  {
    std::shared_lock lock(descriptorLock_);
    descriptor = descriptor_;
  }
  if (descriptor < 0) return;
  // Waited on without the lock, so that a close is never held up by a wait:
  // close interrupts it, and a wait that watched a descriptor closed (or even
  // reused) meanwhile ends at once. read checks the descriptor under the lock.
  std::array<pollfd, 2> watched{pollfd{descriptor, POLLIN, 0}, pollfd{interrupt_, POLLIN, 0}};
  SleepOn(watched, timeout);
}

void SerialPort::pause(std::chrono::milliseconds period) {
  std::array<pollfd, 1> watched{pollfd{interrupt_, POLLIN, 0}};
  SleepOn(watched, period);
}

void SerialPort::interruptWait() {
  const std::uint64_t one = 1;
  // A full counter already holds an interrupt: nothing is lost.
  [[maybe_unused]] const ssize_t written = ::write(interrupt_, &one, sizeof one);
}

bool SerialPort::write(std::string_view bytes) {
  std::shared_lock lock(descriptorLock_);
  if (descriptor_ < 0) return false;
  // Keeps the bytes of two senders from mixing. The deadline is set after this lock is held, so
  // time spent queuing does not count against it.
  std::lock_guard writing(writeLock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  while (!bytes.empty()) {
    const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
    if (count > 0) {
      // The terminal may take part of the text: after 4 of 10 bytes the loop goes on with the
      // other 6. A false result can therefore follow a partly sent command.
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // One deadline covers all parts. The cast rounds down, so 0.6 ms left counts as 0 and ends the
    // attempt.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd writable{descriptor_, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

std::string PortOpenFailureDetail(std::string_view portName, std::string_view devicePath, int error) {
  std::string detail(portName);
  if (devicePath != portName) detail.append(", ").append(devicePath);
  detail.append(": ").append(std::strerror(error));
  if (error == EACCES || error == EPERM) detail += "; the station's user must be in the group dialout";
  return detail;
}

std::string PortInUseText(const std::string& devicePath) {
  const std::optional<pid_t> holder = FlockHolder(devicePath.c_str());
  if (!holder) return FormatText("serial port %s is in use", devicePath.c_str());
  return FormatText("serial port %s is in use by process %d", devicePath.c_str(), int(*holder));
}

void SerialPort::close() {
  {
    std::unique_lock lock(descriptorLock_);
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    descriptor_ = -1;
  }
  // Sent after the descriptor is gone, so a woken thread finds the port closed. With nobody
  // waiting, the interrupt stays pending and merely cuts the next wait short.
  interruptWait();
}
