/*
 * Opens regular files for reading and hands out their text, stream or descriptor. The same refusal
 * rule is applied twice, to what stat says of the name and then to the open descriptor; an empty
 * refusal means accepted. A refused opening drops its descriptor, so opening yields either an open
 * file with its size or a closed one with a reason. The later calls work on that one descriptor.
 */
#include "base/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Moving an object onto itself must not close the descriptor it still holds; otherwise the
  // source is left at -1, so only one object closes it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "something unknown";
}

}  // namespace

std::string PlainFileRefusal(mode_t mode, nlink_t links, NameOf nameOf) {
  if (!S_ISREG(mode)) return std::string("is ") + KindOf(mode) + ", not a plain file";
  if (nameOf == NameOf::Station && links != 1) {
    return "has " + std::to_string(static_cast<unsigned long long>(links)) + " links, not one";
  }
  return {};
}

PlainFile PlainFile::OpenForReading(const std::string& name, NameOf nameOf) {
  return OpenForReadingIn(AT_FDCWD, name, nameOf);
}

PlainFile PlainFile::OpenForReadingIn(int folder, const std::string& name, NameOf nameOf) {
  PlainFile file;
  const bool follow = nameOf == NameOf::Operator;
  const auto refuse = [&file](std::string reason) {
    file.descriptor_ = FileDescriptor();
    file.refusal_ = std::move(reason);
    return std::move(file);
  };
  // Reads errno, so it must run straight after the failing call. Only ENOENT counts as missing.
  const auto failed = [&file, &refuse](const char* what) {
    file.missing_ = errno == ENOENT;
    return refuse(file.missing_ ? std::string("does not exist") : std::string(what) + std::strerror(errno));
  };
  struct stat seen {};
  if (::fstatat(folder, name.c_str(), &seen, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return failed("cannot be looked at: ");
  }
  if (std::string why = PlainFileRefusal(seen.st_mode, seen.st_nlink, nameOf); !why.empty()) {
    return refuse(std::move(why));
  }
  // Should a FIFO take the name after the look, O_NONBLOCK keeps the open from waiting for a
  // writer, and the second check refuses it.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  file.descriptor_ = FileDescriptor(::openat(folder, name.c_str(), flags));
  if (file.descriptor_.get() < 0) {
    if (errno == ELOOP && !follow) return refuse("is a symbolic link, not a plain file");
    return failed("cannot be opened: ");
  }
  struct stat opened {};
  if (::fstat(file.descriptor_.get(), &opened) != 0) return failed("cannot be looked at: ");
  if (std::string why = PlainFileRefusal(opened.st_mode, opened.st_nlink, nameOf); !why.empty()) {
    // Unlinked between the look and the open: gone, as far as its name tells.
    if (S_ISREG(opened.st_mode) && opened.st_nlink == 0) {
      file.missing_ = true;
      return refuse("does not exist");
    }
    return refuse(std::move(why));
  }
  file.size_ = static_cast<std::uint64_t>(opened.st_size);
  return file;
}

std::optional<std::string> PlainFile::ReadAll(std::size_t limit) {
  if (!isOpen() || size_ > limit) return std::nullopt;
  // One byte beyond the limit tells a file that has grown since it was opened.
  std::string text(static_cast<std::size_t>(size_) + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(descriptor_.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled > limit) return std::nullopt;
    // Doubles up to limit + 1: with a limit of 100, a 10-byte file that keeps growing gets buffers
    // of 11, 22, 44, 88 and 101 bytes, and the 101st byte read makes the result nothing.
    if (filled == text.size() && text.size() <= limit) text.resize(std::min(limit + 1, text.size() * 2));
  }
  text.resize(filled);
  return text;
}

std::string PlainFile::nameForLibrary(const std::string& name) const {
  if (!isOpen()) return name;
  // This name leads to the open file even after its own name was replaced, but only while this
  // object holds the descriptor.
  const std::string own = "/proc/self/fd/" + std::to_string(descriptor_.get());
  return ::access(own.c_str(), R_OK) == 0 ? own : name;
}

std::FILE* PlainFile::ReleaseAsStream() {
  if (!isOpen()) return nullptr;
  std::FILE* stream = ::fdopen(descriptor_.get(), "rb");
  // Released only after fdopen succeeded; on failure this object still owns and closes it.
  if (stream != nullptr) descriptor_.release();
  return stream;
}
