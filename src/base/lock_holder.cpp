/*
 * Finds the process holding a flock by matching a file's device and inode against the kernel's
 * list. Both `FlockHolder` forms get these numbers from stat and go through `HolderOf` to
 * `FlockHolderIn`, which parses the lines from whatever stream it is given. A failed stat, an
 * unreadable list and a lock that is not listed all give nullopt, so the caller cannot tell them
 * apart.
 */
#include "base/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The whole text must be the number: `12x` and an empty text fail.
template <typename Number>
bool ReadNumber(std::string_view text, Number& number, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "08:01:1234": the file system's device, major and minor in hexadecimal,
// and the inode, as the kernel writes them in /proc/locks.
bool IsFile(std::string_view field, dev_t device, ino_t inode) {
  const std::size_t first = field.find(':');
  const std::size_t second = field.find(':', first + 1);
  // Without a colon `first + 1` wraps to 0, which only repeats the search, so checking both
  // afterwards is enough.
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  unsigned major = 0, minor = 0;
  unsigned long long number = 0;
  return ReadNumber(field.substr(0, first), major, 16) &&
         ReadNumber(field.substr(first + 1, second - first - 1), minor, 16) &&
         ReadNumber(field.substr(second + 1), number) && makedev(major, minor) == device && number == inode;
}

std::optional<pid_t> HolderOf(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  return FlockHolderIn(locks, file.st_dev, file.st_ino);
}

}  // namespace

std::optional<pid_t> FlockHolderIn(std::istream& locks, dev_t device, ino_t inode) {
  // A line: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF". A process
  // waiting for the lock is listed below its holder as "1: -> FLOCK ...".
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    // In a waiter's line the arrow lands in `kind`, so this test drops it along with the other
    // kinds of lock.
    if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
    pid_t holder = 0;
    if (ReadNumber(pid, holder) && holder > 0 && IsFile(file, device, inode)) return holder;
  }
  return std::nullopt;
}

std::optional<pid_t> FlockHolder(int descriptor) {
  struct stat file {};
  if (::fstat(descriptor, &file) != 0) return std::nullopt;
  return HolderOf(file);
}

std::optional<pid_t> FlockHolder(const char* path) {
  struct stat file {};
  if (::stat(path, &file) != 0) return std::nullopt;
  return HolderOf(file);
}
