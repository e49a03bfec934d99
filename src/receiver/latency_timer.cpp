/*
 * Follows a port's device path to its tty name, reads that tty's latency attribute from sysfs and
 * parses it strictly, giving nothing at the first step that fails.
 */
#include "receiver/latency_timer.h"

#include <string>

#include "base/small_file.h"

namespace {

constexpr std::size_t kMaxAttributeBytes = 8;  // "255\n" and room to tell a longer text
constexpr int kMaxLatencyTimer = 255;          // ms; the adapter holds it in one byte

}  // namespace

std::optional<int> ReadLatencyTimer(const std::filesystem::path& devicePath, const std::filesystem::path& sysRoot) {
  std::error_code error;
  const std::filesystem::path tty = std::filesystem::weakly_canonical(devicePath, error).filename();
  // Either dot name would turn the lookup below away from a tty's own folder.
  if (error || tty.empty() || tty == "." || tty == "..") return std::nullopt;
  const SmallFileRead read = ReadSmallFile(sysRoot / "class/tty" / tty / "device/latency_timer", kMaxAttributeBytes);
  if (!read.text) return std::nullopt;
  std::string_view digits(*read.text);
  if (digits.ends_with('\n')) digits.remove_suffix(1);
  // Three digits keep the sum at 999 or less: "0016" stops here, "256" at the range check.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxLatencyTimer ? std::optional<int>(value) : std::nullopt;
}
