#include "base/small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/format_text.h"
#include "base/plain_file.h"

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

}  // namespace

SmallFileRead ReadSmallFile(const std::filesystem::path& file, std::size_t maxBytes) {
  PlainFile plain = PlainFile::OpenForReading(file.string(), NameOf::Station);
  if (!plain.isOpen()) return {std::nullopt, plain.missing() ? "missing" : plain.refusal()};
  // Read up to one byte more than the bound, whatever the size says (the
  // kernel's attribute files tell a size that is not their length); the
  // buffer starts at the size told and grows only with what is there.
  SmallFileRead read;
  const std::size_t told = static_cast<std::size_t>(std::min<std::uint64_t>(plain.size(), maxBytes));
  std::string text(std::max<std::size_t>(told, 64) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const ssize_t count = ::read(plain.descriptor(), text.data() + got, text.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) read.error = std::strerror(errno);
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
    if (got > maxBytes) break;
    if (got == text.size()) text.resize(std::min(maxBytes + 1, text.size() * 2));
  }
  if (read.error.empty() && got > maxBytes) read.error = FormatText("longer than %zu bytes", maxBytes);
  if (read.error.empty()) {
    text.resize(got);
    read.text = std::move(text);
  }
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
