/*
 * Creates the pseudo-terminal, moves bytes through its master side without blocking, and takes it
 * down again. open() begins with hangUp() and falls back to it on each failure, so an object is
 * either fully open or closed and can be opened again for a replug. The symlink is made last, once
 * the device is configured.
 */
#include "rxsim/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Points `linkPath` at `target`, atomically replacing an old symlink.
bool ReplaceSymlink(const std::string& target, const std::string& linkPath, std::string& error) {
  // lstat looks at the link itself, so an old link whose terminal is gone still counts as a
  // symlink.
  struct stat existing {};
  if (::lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = linkPath + " exists and is not a symlink";
    return false;
  }
  // symlink() cannot overwrite, but rename() can, in one step: the station finds the old link or
  // the new one, never a gap. The temporary name sits in the same folder because rename() does not
  // cross file systems.
  const std::string temporary = linkPath + ".new" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), linkPath.c_str()) != 0) {
    error = "cannot link " + linkPath + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

PtyLine::~PtyLine() { hangUp(); }

bool PtyLine::open(const std::string& linkPath, std::string& error) {
  hangUp();
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const char* name = nullptr;
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || (name = ::ptsname(master_)) == nullptr) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    hangUp();
    return false;
  }
  devicePath_ = name;
  device_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  if (device_ < 0 || ::tcgetattr(device_, &raw) != 0) {
    error = "cannot configure " + devicePath_ + ": " + std::strerror(errno);
    hangUp();
    return false;
  }
  ::cfmakeraw(&raw);
  ::cfsetispeed(&raw, B115200);
  ::cfsetospeed(&raw, B115200);
  ::tcsetattr(device_, TCSANOW, &raw);
  if (!linkPath.empty()) {
    if (!ReplaceSymlink(devicePath_, linkPath, error)) {
      hangUp();
      return false;
    }
    // Remembered only after success, so hangUp() on the failure path leaves alone whatever stands
    // at that path.
    linkPath_ = linkPath;
  }
  return true;
}

void PtyLine::hangUp() {
  if (!linkPath_.empty()) {
    // Only our own link: someone may have pointed it elsewhere meanwhile.
    char target[256];
    // readlink() adds no terminating zero, so the comparison goes by the returned length.
    const ssize_t length = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == devicePath_) {
      ::unlink(linkPath_.c_str());
    }
    linkPath_.clear();
  }
  if (device_ >= 0) ::close(device_);
  if (master_ >= 0) ::close(master_);
  // The -1 values make a second call harmless, as when the destructor follows an explicit
  // hangUp().
  device_ = master_ = -1;
}

std::string PtyLine::read() {
  std::string bytes;
  if (master_ < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // With nothing left to read, the non-blocking read fails and what was gathered is returned;
    // other errors end the same way.
    return bytes;
  }
}

// A full line ends the loop early: if 60 of 100 bytes fit, 60 is returned and the caller keeps the
// other 40 for its next try.
std::size_t PtyLine::write(std::string_view bytes) {
  std::size_t written = 0;
  while (master_ >= 0 && written < bytes.size()) {
    const ssize_t count = ::write(master_, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return written;
}
