#pragma once
// The one way the station opens a file it reads by name (its station file
// and time table, programs, calibrations, the netrc, the lock, the outbox
// and its ledger, products and pictures): a plain file, or a refusal that
// names what stands there instead.
//
// The open never blocks (a FIFO without a writer, a terminal) and never makes
// a terminal the controlling one. A name the station gives its own files
// (NameOf::Station) is never followed through a symbolic link and must hold a
// file with one link: a hard link would let a file anywhere on the disk, a
// secret even, pass as the station's own. A name the operator gives (the
// netrc's path) may be a link to a plain file. The kind is looked at before
// the open, so that no device is ever opened (opening one can do something by
// itself), and judged again on the open descriptor, so nothing can be swapped
// in between.
//
// Plain values and free functions: any thread.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

// An open file descriptor, closed with the object.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  // Hands the descriptor over; the object no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

enum class NameOf {
  Station,   // a name of the station's own: no link followed, one link only
  Operator,  // a path the operator names: a symbolic link to a plain file is taken
};

// Why a file of mode `mode` with `links` links is not one the station reads:
// "is a FIFO, not a plain file" (folder, device, socket, symbolic link alike),
// "has 2 links, not one" (only for NameOf::Station); empty for a plain file.
std::string PlainFileRefusal(mode_t mode, nlink_t links, NameOf nameOf);

class PlainFile {
 public:
  // Opens `name` for reading, relative to the folder `folder` (a descriptor,
  // or AT_FDCWD for the working folder).
  static PlainFile OpenForReading(const std::string& name, NameOf nameOf);
  static PlainFile OpenForReadingIn(int folder, const std::string& name, NameOf nameOf);

  bool isOpen() const { return descriptor_.get() >= 0; }
  // Nothing stands at the name (or a folder on its path is missing).
  bool missing() const { return missing_; }
  // Why the file is not open, to follow its name: "is a FIFO, not a plain
  // file", "cannot be opened: Permission denied", "does not exist".
  const std::string& refusal() const { return refusal_; }
  int descriptor() const { return descriptor_.get(); }
  // Bytes in the file when it was opened.
  std::uint64_t size() const { return size_; }

  // A name under which a library that opens files by name (cfitsio, libcurl)
  // opens this very file: the descriptor's name in /proc, or `name` where the
  // system has none.
  std::string nameForLibrary(const std::string& name) const;
  // The whole file when it holds at most `limit` bytes; nothing when it is
  // larger, when it cannot be read, or when the file is not open.
  std::optional<std::string> ReadAll(std::size_t limit);
  // The descriptor as a stdio stream for reading; null when the file is not
  // open. The caller closes the stream.
  std::FILE* ReleaseAsStream();
  // The descriptor itself; the caller closes it.
  FileDescriptor ReleaseDescriptor() { return std::move(descriptor_); }

 private:
  FileDescriptor descriptor_;
  bool missing_ = false;
  std::string refusal_;
  std::uint64_t size_ = 0;
};
