#pragma once
// The service manager's end of the notification socket: a bound AF_UNIX
// datagram socket whose path goes into NOTIFY_SOCKET, read without waiting;
// and the environment a service manager sets for its service.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path) {
    descriptor_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() { ::close(descriptor_); }
  bool ok() const { return bound_; }

  // Every message that has arrived, in order.
  std::vector<std::string> take() {
    std::vector<std::string> messages;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(descriptor_, buffer, sizeof buffer, 0)) >= 0;) messages.emplace_back(buffer, n);
    return messages;
  }

 private:
  int descriptor_ = -1;
  bool bound_ = false;
};

// The environment a service manager sets, for the test's lifetime.
class ServiceEnvironment {
 public:
  ServiceEnvironment(const std::string& socket, const char* watchdogUsec) {
    ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
    if (watchdogUsec != nullptr) {
      ::setenv("WATCHDOG_USEC", watchdogUsec, 1);
      ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    }
  }
  ~ServiceEnvironment() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
  }
};
