#pragma once
// A folder of its own for one fuzzing process, made once under the system's
// temporary folder (TMPDIR) and removed when the process ends. The readers
// under test take file names, so each input is written to a file here first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchFolder {
 public:
  static ScratchFolder& instance() {
    static ScratchFolder folder;
    return folder;
  }

  const std::filesystem::path& path() const { return path_; }
  // The folder as a prefix, the way the station's folder settings are written.
  std::string prefix() const { return path_.string() + "/"; }

  std::filesystem::path write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    return file;
  }

  // Removes every file the previous input left behind.
  void empty() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
  }

 private:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervane-fuzz-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path path_;
};
