#include "receiver/latency_timer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr std::size_t kMaxAttributeBytes = 8;  // "255\n" and room to tell a longer text
constexpr int kMaxLatencyTimer = 255;          // ms; the adapter holds it in one byte

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct stat info {};
  std::string text(kMaxAttributeBytes + 1, '\0');
  std::size_t got = 0;
  bool readable = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  while (readable && got < text.size()) {
    const ssize_t count = ::read(descriptor, text.data() + got, text.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) readable = false;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  if (!readable || got > kMaxAttributeBytes) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace

std::optional<int> ReadLatencyTimer(const std::filesystem::path& devicePath, const std::filesystem::path& sysRoot) {
  std::error_code error;
  const std::filesystem::path tty = std::filesystem::weakly_canonical(devicePath, error).filename();
  if (error || tty.empty() || tty == "." || tty == "..") return std::nullopt;
  const std::optional<std::string> text = ReadSmallFile(sysRoot / "class/tty" / tty / "device/latency_timer");
  if (!text) return std::nullopt;
  std::string_view digits(*text);
  if (digits.ends_with('\n')) digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxLatencyTimer ? std::optional<int>(value) : std::nullopt;
}
