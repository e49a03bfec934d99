/*
 * Gives a test a private current directory, so relative file names used by the code under test
 * resolve inside it; that directory is process-wide state, so instances that overlap must be
 * destroyed in reverse order of creation.
 */
#pragma once
// A fresh folder for one test, made the working folder while the test runs
// (the station reads "mervane.cfg" from the working folder) and removed after.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervane-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    // Goes back first, so the folder being deleted is no longer the working one, and takes errors
    // as codes because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::filesystem::path& name, std::string_view content) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string.
  std::string read(const std::filesystem::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void makeFolder(const std::filesystem::path& name) const { std::filesystem::create_directories(path_ / name); }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};
