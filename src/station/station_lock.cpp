#include "station/station_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/lock_holder.h"
#include "base/plain_file.h"

namespace {

// The process id the holder wrote into the lock file: the kernel's list
// comes first; the file is the way when that list does not name it (a
// holder in another process namespace).
std::optional<pid_t> WrittenHolder(int descriptor) {
  std::array<char, 24> text{};
  const ssize_t count = ::pread(descriptor, text.data(), text.size(), 0);
  if (count <= 0) return std::nullopt;
  const char* end = text.data() + count;
  while (end > text.data() && end[-1] == '\n') --end;
  pid_t holder = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, holder);
  if (error != std::errc() || stop != end || holder <= 0) return std::nullopt;
  return holder;
}

std::string InUseText(const std::filesystem::path& folder, int descriptor) {
  std::optional<pid_t> holder = FlockHolder(descriptor);
  if (!holder) holder = WrittenHolder(descriptor);
  std::string text = "station folder " + folder.string() + " is in use";
  if (holder) text += " by process " + std::to_string(*holder);
  return text;
}

// The holder's process id, in place of whatever an earlier holder wrote.
void WriteHolder(int descriptor) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(descriptor, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, text.data(), text.size(), 0);
  }
}

// The folder as messages name it: absolute, without a closing '/'.
std::filesystem::path ShownFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) absolute = folder;
  if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

}  // namespace

StationFolderLock::StationFolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = ShownFolder(folder);
  const std::string file = (absolute / kFileName).string();
  // Never a link: the lock file is the station's own, in its own folder.
  // Only a plain file of one link is written to: a hard link would have the
  // process id written into a file elsewhere. Looked at before the open, so
  // that nothing else is ever opened, and again on the open descriptor.
  const auto refusalOf = [](const struct stat& status) {
    return PlainFileRefusal(status.st_mode, status.st_nlink, NameOf::Station);
  };
  struct stat status {};
  if (::lstat(file.c_str(), &status) == 0 && !refusalOf(status).empty()) {
    refusal_ = "cannot lock the station folder " + absolute.string() + ": " + file + " " + refusalOf(status);
    return;
  }
  const int descriptor =
      ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (descriptor < 0) {
    const std::string why =
        errno == ELOOP ? std::string(" is a symbolic link, not a plain file") : std::string(": ") + std::strerror(errno);
    refusal_ = "cannot lock the station folder " + absolute.string() + ": " + file + why;
    return;
  }
  const std::string kind =
      ::fstat(descriptor, &status) != 0 ? std::string(": ") + std::strerror(errno) : " " + refusalOf(status);
  if (kind != " ") {
    refusal_ = "cannot lock the station folder " + absolute.string() + ": " + file + kind;
    ::close(descriptor);
    return;
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    refusal_ = errno == EWOULDBLOCK ? InUseText(absolute, descriptor)
                                    : "cannot lock the station folder " + absolute.string() + ": " +
                                          std::strerror(errno);
    ::close(descriptor);
    return;
  }
  WriteHolder(descriptor);
  descriptor_ = descriptor;
}

StationFolderLock::~StationFolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

StationFolderProbe ProbeStationFolder(const std::filesystem::path& folder) {
  const std::string file = (ShownFolder(folder) / StationFolderLock::kFileName).string();
  StationFolderProbe probe;
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    const int error = errno;
    // A station never locks a link, so none runs behind one.
    if (error == ENOENT || error == ELOOP) {
      probe.state = StationFolderProbe::State::Free;
    } else if ((probe.holder = FlockHolder(file.c_str()))) {
      probe.state = StationFolderProbe::State::Held;  // not ours to read, but the kernel names its holder
    } else {
      probe.reason = file + ": " + std::strerror(error);
    }
    return probe;
  }
  // A FIFO or folder put in place of the lock file while a station runs
  // takes any lock: the station still holds the one on its own file.
  struct stat status {};
  const std::string kind =
      ::fstat(descriptor, &status) == 0 ? PlainFileRefusal(status.st_mode, 1, NameOf::Station) : std::string();
  if (!kind.empty()) {
    probe.reason = file + " " + kind;
  } else if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
    probe.state = StationFolderProbe::State::Free;
  } else if (errno == EWOULDBLOCK) {
    probe.state = StationFolderProbe::State::Held;
    probe.holder = FlockHolder(descriptor);
    if (!probe.holder) probe.holder = WrittenHolder(descriptor);
  } else {
    probe.reason = file + ": " + std::strerror(errno);
  }
  ::close(descriptor);  // lets go of a granted lock with it
  return probe;
}

int RefuseToStart(std::string_view program, std::string_view reason, std::ostream& err) {
  err << program << ": " << reason << "\n";
  return 1;
}
