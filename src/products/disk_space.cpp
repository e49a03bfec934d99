/*
 * Reports the free space of the file system that holds a data path prefix. DiskSpaceLine() cuts
 * the prefix to its folder, queries it and formats the answer; an empty folder means the current
 * directory throughout.
 */
#include "products/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "base/format_text.h"

namespace {

std::string ShownFolder(std::string_view folder) { return folder.empty() ? std::string("./") : std::string(folder); }

}  // namespace

// "data/run_" gives "data/", and "run_" gives an empty text.
std::string PrefixFolder(std::string_view prefix) {
  const std::size_t slash = prefix.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(prefix.substr(0, slash + 1));
}

std::string FormatDiskSpaceLine(std::string_view folder, std::int64_t freeBytes, std::int64_t totalBytes) {
  const std::string shown = ShownFolder(folder);
  // Also keeps the division below from a zero total. With 1048576 of 4194304 bytes free the line
  // shows 25.000 percent and 1024 KB.
  if (totalBytes <= 0) return FormatText("Free space on %s unknown: the file system reports no size", shown.c_str());
  return FormatText("%6.3f percent of the space on %s is free: %lld KB",
                    static_cast<double>(freeBytes) * 100.0 / static_cast<double>(totalBytes), shown.c_str(),
                    static_cast<long long>(freeBytes / 1024));
}

std::optional<DiskSpace> DiskSpaceOf(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
  const auto blockSize = static_cast<std::int64_t>(fs.f_frsize);
  // f_bavail counts the blocks open to ordinary users, without those reserved for root.
  return DiskSpace{static_cast<std::int64_t>(fs.f_bavail) * blockSize, static_cast<std::int64_t>(fs.f_blocks) * blockSize};
}

std::string DiskSpaceLine(std::string_view datapath) {
  const std::string folder = PrefixFolder(datapath);
  const std::optional<DiskSpace> space = DiskSpaceOf(folder);
  if (!space) {
    // Saved first, because building the message may overwrite errno.
    const int error = errno;
    return FormatText("Free space on %s unknown: %s", ShownFolder(folder).c_str(), std::strerror(error));
  }
  return FormatDiskSpaceLine(folder, space->freeBytes, space->totalBytes);
}
