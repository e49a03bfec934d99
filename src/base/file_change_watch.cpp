/*
 * Compares a file's present stat stamp with the one kept from the last read, and keeps a stamp
 * only once its time has settled.
 */
#include "base/file_change_watch.h"

#include <sys/stat.h>

#include <utility>

FileChangeWatch::Stamp FileChangeWatch::StampOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {true, static_cast<std::uintmax_t>(status.st_dev), static_cast<std::uintmax_t>(status.st_ino),
          static_cast<std::intmax_t>(status.st_size),
          std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

bool FileChangeWatch::mayHaveChanged() {
  const Stamp now = StampOf(path_);
  if (read_ && *read_ == now) return false;
  // The file system's time, not the station's clock: the two are compared
  // with each other only here.
  const auto current = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // A file modified 1.5 s ago keeps no stamp, so the next call answers true again; at 3 s the
  // stamp is kept.
  const bool settled = !now.present || current - now.modifiedNanoseconds >
                                           std::chrono::nanoseconds(kSettling).count();
  read_ = settled ? std::optional<Stamp>(now) : std::nullopt;
  return true;
}

// A missing file's stamp stays, so the next call answers false until the file appears.
void FileChangeWatch::readFailed() {
  if (read_ && read_->present) read_.reset();
}
