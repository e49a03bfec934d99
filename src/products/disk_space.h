#pragma once
// The free-space line of the info panel: how much room is left where the FITS
// files go. Shared by the FITS writer (after every file) and the info panel
// (at its creation). Any thread; it only asks the file system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The folder a file-name prefix writes into: everything up to and including
// its last '/', so "/data/fits/" stays "/data/fits/" and "fits/day_" gives
// "fits/"; a prefix without '/' (empty included) writes into the working folder, "".
std::string PrefixFolder(std::string_view prefix);

// Free (for an unprivileged user) and total bytes of the file system that
// holds `folder` ("" = the working folder); nothing (errno set) when it
// cannot be asked.
struct DiskSpace {
  std::int64_t freeBytes = 0;
  std::int64_t totalBytes = 0;
};
std::optional<DiskSpace> DiskSpaceOf(const std::string& folder);

// "%6.3f percent of the space on %s is free: %lld KB" with free * 100 / total,
// the folder ("./" for the working folder) and free / 1024. A total of 0 or
// less has no percentage and says the size is unknown.
std::string FormatDiskSpaceLine(std::string_view folder, std::int64_t freeBytes, std::int64_t totalBytes);

// The line for the file system holding the folder of `datapath` (free = the
// bytes an unprivileged user may still write). When the file system cannot
// be asked, the line says so and why.
std::string DiskSpaceLine(std::string_view datapath);
