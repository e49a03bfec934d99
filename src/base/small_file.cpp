#include "base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/format_text.h"

namespace {

bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

std::string OpenError(int error) {
  if (error == ENOENT) return "missing";
  if (error == ELOOP) return "is a symbolic link";
  return std::strerror(error);
}

}  // namespace

SmallFileRead ReadSmallFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return {std::nullopt, OpenError(errno)};
  SmallFileRead read;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    read.error = "is not a plain file";
  } else {
    // One byte more than the bound tells a longer file, whatever its size said.
    std::string text(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t count = ::read(descriptor, text.data() + got, text.size() - got);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) read.error = std::strerror(errno);
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
    if (read.error.empty() && got > maxBytes) read.error = FormatText("longer than %zu bytes", maxBytes);
    if (read.error.empty()) {
      text.resize(got);
      read.text = std::move(text);
    }
  }
  ::close(descriptor);
  return read;
}

bool ReplaceFileWhole(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path temporary = file.string() + FormatText(".%ld.tmp", long(::getpid()));
  // A fresh file: nothing left at the name is written through or waited for.
  ::unlink(temporary.c_str());
  const int descriptor =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool written = WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}
