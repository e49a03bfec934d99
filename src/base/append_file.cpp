/*
 * Opens files for appending only when they are plain files with a single link, trying numbered
 * names beside a refused one, and appends each text whole or not at all. A name is checked twice:
 * by lstat before the open, to sort out what occupies it, and by fstat on the open descriptor,
 * because the name may have changed hands in between. The object owns the descriptor until it is
 * closed, moved from, or handed to a stdio stream.
 */
#include "base/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

enum class NameUse { Free, PlainFile, Directory, SymbolicLink, HardLinked, Other };

NameUse UseOf(const std::string& name) {
  struct stat status {};
  // lstat looks at the link itself, so a link whose target is missing counts as a symbolic link
  // and not as a free name.
  if (::lstat(name.c_str(), &status) != 0) return NameUse::Free;  // the open tells any real error
  if (S_ISREG(status.st_mode)) return status.st_nlink == 1 ? NameUse::PlainFile : NameUse::HardLinked;
  if (S_ISDIR(status.st_mode)) return NameUse::Directory;
  if (S_ISLNK(status.st_mode)) return NameUse::SymbolicLink;
  return NameUse::Other;
}

const char* ReasonOf(NameUse use) {
  switch (use) {
    case NameUse::Directory: return "is a directory";
    case NameUse::SymbolicLink: return "is a symbolic link";
    case NameUse::HardLinked: return "has more than one link";
    default: return "is not a plain file";
  }
}

// Opens `name` for appending if it is a plain file or absent. Non-blocking,
// so a pipe without a reader fails instead of holding the station.
int OpenPlain(const std::string& name, NameUse& use) {
  // O_NONBLOCK matters only for the open itself; the fcntl below clears it once the file has
  // proved plain.
  const int descriptor =
      ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    // These errors mean that the name is taken by something else, so another name may help. Any
    // other error leaves `use` as it was, which tells OpenTrying to give up.
    if (errno == ELOOP) use = NameUse::SymbolicLink;
    if (errno == EISDIR) use = NameUse::Directory;
    if (errno == ENXIO) use = NameUse::Other;
    return -1;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1) {
    ::close(descriptor);
    // If fstat itself failed, `status` is still all zero, S_ISREG is false and the reason becomes
    // Other.
    use = S_ISREG(status.st_mode) ? NameUse::HardLinked : NameUse::Other;
    // Set after close(), which may change errno; OpenTrying reads it.
    errno = EINVAL;
    return -1;
  }
  ::fcntl(descriptor, F_SETFL, O_WRONLY | O_APPEND);
  return descriptor;
}

}  // namespace

std::string AlternativeFileName(std::string_view fileName, int n) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = fileName.rfind('.');
  // A dot in a folder name or at the start of the file name begins no extension: "d.x/LC" becomes
  // "d.x/LC-1" and ".log" becomes ".log-1", while "LC.txt" with 2 gives "LC-2.txt".
  if (dot == std::string_view::npos || dot <= base) dot = fileName.size();
  std::string name(fileName.substr(0, dot));
  name += '-';
  name += std::to_string(n);
  name += fileName.substr(dot);
  return name;
}

AppendFile AppendFile::Open(const std::string& fileName) { return OpenTrying(fileName, kAlternatives); }

AppendFile AppendFile::OpenOnly(const std::string& fileName) { return OpenTrying(fileName, 0); }

AppendFile AppendFile::OpenTrying(const std::string& fileName, int alternatives) {
  AppendFile file;
  file.fileName_ = fileName;
  // Round 0 is the name asked for; with 9 alternatives at most ten names are tried, with 0 just
  // that one.
  for (int n = 0; n <= alternatives; ++n) {
    const std::string name = n == 0 ? fileName : AlternativeFileName(fileName, n);
    NameUse use = UseOf(name);
    if (use == NameUse::Free || use == NameUse::PlainFile) {
      file.descriptor_ = OpenPlain(name, use);
      if (file.descriptor_ >= 0) {
        file.fileName_ = name;
        file.error_ = 0;
        return file;
      }
      file.error_ = errno;
      // A folder that is missing or not writable fails every name alike.
      if (use == NameUse::Free || use == NameUse::PlainFile) return file;
    } else {
      file.error_ = use == NameUse::Directory ? EISDIR : use == NameUse::SymbolicLink ? ELOOP : EINVAL;
    }
    // Only the first refusal is kept, as it concerns the name the caller asked for; it stays set
    // even when a later name opens.
    if (n == 0) file.refusedReason_ = ReasonOf(use);
  }
  return file;
}

AppendFile::~AppendFile() { Close(); }

// The source is left with descriptor -1, so its destructor does not close the file now owned here.
AppendFile::AppendFile(AppendFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      fileName_(std::move(other.fileName_)),
      refusedReason_(std::move(other.refusedReason_)),
      error_(other.error_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first, or its descriptor would leak; the self-assignment
    // check keeps that from closing the very file being kept.
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    fileName_ = std::move(other.fileName_);
    refusedReason_ = std::move(other.refusedReason_);
    error_ = other.error_;
  }
  return *this;
}

std::int64_t AppendFile::size() const {
  struct stat status {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) return -1;
  return status.st_size;
}

bool AppendFile::AppendWhole(std::string_view text) {
  if (descriptor_ < 0) return false;
  // The length before writing is the point to cut back to. If 60 of 100 bytes go out and the disk
  // is then full, the file is truncated to this length.
  const std::int64_t before = size();
  if (before < 0) {
    error_ = errno;
    return false;
  }
  while (!text.empty()) {
    const ssize_t count = ::write(descriptor_, text.data(), text.size());
    if (count > 0) {
      text.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    // A signal that interrupts the write before any byte went out is no failure; the same rest is
    // tried again.
    if (count < 0 && errno == EINTR) continue;
    error_ = count < 0 ? errno : EIO;
    // Only this station appends to the file, so it ended at `before`.
    if (::ftruncate(descriptor_, before) != 0) error_ = errno;
    return false;
  }
  return true;
}

std::FILE* AppendFile::ReleaseAsStream() {
  if (descriptor_ < 0) return nullptr;
  std::FILE* stream = ::fdopen(descriptor_, "a");
  if (stream == nullptr) {
    error_ = errno;
    Close();
    return nullptr;
  }
  // From here the stream owns the descriptor, and fclose() on it closes the file.
  descriptor_ = -1;
  return stream;
}

bool AppendFile::Close() {
  if (descriptor_ < 0) return true;
  // The descriptor is forgotten even if close() fails: Linux has released the number by then, and
  // a second close could hit a file opened since.
  const int result = ::close(std::exchange(descriptor_, -1));
  if (result != 0) error_ = errno;
  return result == 0;
}
