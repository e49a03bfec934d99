#pragma once
// The far end of a real pseudo-terminal, standing in for the receiver in
// tests: the station opens `devicePath()`, the test reads what it was sent
// and writes what the receiver would answer.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

class PtyPeer {
 public:
  PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    termios raw{};
    if (tcgetattr(master_, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(master_, TCSANOW, &raw);
    }
    const char* name = ptsname(master_);
    if (name != nullptr) path_ = name;
  }
  ~PtyPeer() {
    if (master_ >= 0) close(master_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return master_ >= 0 && !path_.empty(); }
  const std::string& devicePath() const { return path_; }

  void write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

  // Reads until `expected` bytes have arrived or `limit` has passed; returns
  // what arrived. Waiting here is for a real device, bounded by the limit.
  std::string readAtLeast(std::size_t expected, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_.size() < expected && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) drainInput();
    }
    return take();
  }

  // Reads until `text` has been seen (or `limit` passed); returns all read.
  std::string readUntil(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) drainInput();
    }
    return take();
  }

  // Whatever has arrived by now, without waiting for more.
  std::string readAvailable() {
    drainInput();
    return take();
  }

 private:
  void drainInput() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  std::string take() {
    std::string all;
    all.swap(received_);
    return all;
  }

  int master_ = -1;
  std::string path_;
  std::string received_;
};
