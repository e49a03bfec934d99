#pragma once
// Tells whether a file may have changed since it was last read, from what
// stat says of it (device, inode, size, modification time), so that a file
// consulted many times a second is opened and read only after an edit.
//
// A modification time within kSettling of the moment it is looked at is not
// trusted: a file system keeps times in coarse steps, and an edit of the same
// size within the same step would leave the stamp as it was. Such a file is
// read again at every look until its time has settled. A file that is not
// there (or cannot be looked at) is one state of its own: it is read again
// once it appears.
//
// Owned by whoever reads the file; one thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

class FileChangeWatch {
 public:
  static constexpr std::chrono::seconds kSettling{2};

  explicit FileChangeWatch(std::filesystem::path path) : path_(std::move(path)) {}

  // True when the file is to be read (again): at the first call, and
  // whenever it may differ from what it was at the last call that said so.
  // Call right before reading it.
  bool mayHaveChanged();
  // The file was there but could not be read (its permissions, say, which
  // leave the stamp alone when they change): the next call says to read it.
  void readFailed();

 private:
  struct Stamp {
    bool present = false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::intmax_t size = 0;
    std::int64_t modifiedNanoseconds = 0;  // since the epoch of the file system's clock

    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::optional<Stamp> read_;  // the file as last read, when its stamp could be trusted
};
