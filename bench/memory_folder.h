#pragma once
// A fresh folder for a benchmark's files, in memory (/dev/shm) where there
// is one, so that a figure is the code's and not the disk's. Empty when no
// folder could be made.
#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::filesystem::path MemoryBackedFolder(const std::string& name) {
  const std::filesystem::path shm = "/dev/shm";
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
  std::string pattern = (base / (name + "_XXXXXX")).string();
  return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}
