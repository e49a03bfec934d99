#pragma once
// The FITS files in a data folder, in the order of their names (start
// times). The folder also holds the pictures drawn beside them, which a
// worker thread adds at its own pace.
#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> FitsFilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".fit") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}
