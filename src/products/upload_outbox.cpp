/*
 * Mirrors a queue of waiting product files in memory and as one-line entry files, numbered so that
 * the map's first key is the oldest. The constructor rebuilds the map from the folder through
 * ReadEntry, which turns each text into an entry or a reason for dropping it. After that enqueue
 * adds to disk first and to the map second, while the sending side goes oldest, persist, remove.
 * The mutex guards the map, the byte total and the next number; persist works from the entry it is
 * handed and takes no lock.
 */
#include "products/upload_outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr char kEntryExtension[] = ".entry";
// Appended after the full entry name, as in "000000000042.entry.tmp", so extension() gives ".tmp"
// and load can tell an unfinished entry from a whole one.
constexpr char kTemporaryExtension[] = ".tmp";

// fsync of a file or a folder by name; false when it could not be opened or synced.
bool SyncPath(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Whole seconds only: the fraction is cut off, so after a restart an entry's queuedAt can be up to
// a second earlier than in the run that queued it.
std::int64_t SecondsSinceEpoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Far more than an entry of the longest path needs: a bigger file is no entry.
constexpr std::size_t kMaxEntryBytes = 2 * PATH_MAX;

// An entry file read back: the entry, or why it is none.
struct EntryRead {
  std::optional<OutboxEntry> entry;
  std::string reason;
};

EntryRead Unusable(std::string reason) { return {std::nullopt, std::move(reason)}; }

// Reads the text of a small plain file, without following a link and without
// waiting for a FIFO's writer. Returns why it could not, empty when it could.
std::string ReadEntryText(const std::filesystem::path& entryFile, std::string& text) {
  const int fd = ::open(entryFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  struct stat status {};
  std::string problem;
  // Asked of the open descriptor, not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = "is not a plain file";
  } else if (static_cast<std::uint64_t>(status.st_size) > kMaxEntryBytes) {
    problem = "is too long for an entry";
  } else {
    text.resize(kMaxEntryBytes + 1);
    const ssize_t got = ::read(fd, text.data(), text.size());
    if (got < 0) problem = std::string("cannot be read: ") + std::strerror(errno);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  }
  ::close(fd);
  return problem;
}

// Takes a number and the one blank after it off the front of `text`: "4711 data A.fit" leaves
// "data A.fit". A number that overflows, or one that ends the text, gives false and leaves `text`
// as it was.
template <typename Number>
bool TakeNumber(std::string_view& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// An earlier version's absolute path, taken only when it lies directly in an output folder.
EntryRead LegacyEntry(OutboxEntry entry, const std::filesystem::path& file, const ProductFolders& products) {
  for (const auto& part : file) {
    if (part == "." || part == "..") return Unusable("names " + file.string() + ", a path with . or ..");
  }
  const std::optional<ProductFolder> folder = products.folderOf(file);
  if (!folder) return Unusable("names " + file.string() + ", which lies outside the output folders");
  entry.folder = *folder;
  entry.name = file.filename().string();
  return {std::move(entry), {}};
}

// "<queued, seconds since the epoch> <bytes> <folder handle> <name>\n", or an
// earlier version's "<queued> <bytes> <absolute path>\n".
EntryRead ReadEntry(const std::filesystem::path& entryFile, std::uint64_t sequence, const ProductFolders& products) {
  std::string text;
  if (std::string problem = ReadEntryText(entryFile, text); !problem.empty()) return Unusable(std::move(problem));
  // The newline that enqueue writes last doubles as an end mark: a text cut short lacks it and is
  // refused.
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1 ||
      text.find('\0') != std::string::npos) {
    return Unusable("is not one line of text");
  }
  std::string_view line(text.data(), text.size() - 1);
  std::int64_t queued = 0;
  OutboxEntry entry{sequence, {}, 0, ProductFolder::Data, {}};
  if (!TakeNumber(line, queued) || !TakeNumber(line, entry.bytes) || line.empty()) {
    return Unusable("does not hold the time, size and name of a file");
  }
  entry.queuedAt = std::chrono::system_clock::time_point(std::chrono::seconds(queued));
  if (line.front() == '/') return LegacyEntry(std::move(entry), std::filesystem::path(line), products);
  // Only the first blank separates, so blanks inside the name stay part of it.
  const std::size_t blank = line.find(' ');
  const std::optional<ProductFolder> folder =
      blank == std::string_view::npos ? std::nullopt : ParseProductFolder(line.substr(0, blank));
  if (!folder) return Unusable("does not name one of the output folders");
  entry.folder = *folder;
  entry.name = std::string(line.substr(blank + 1));
  if (entry.name.empty() || entry.name.find('/') != std::string::npos) return Unusable("names no file of a folder");
  return {std::move(entry), {}};
}

// "000000000042.entry" gives 42; "x.entry" gives nothing, and load leaves that file alone.
std::optional<std::uint64_t> SequenceOf(const std::filesystem::path& entryFile) {
  if (entryFile.extension() != kEntryExtension) return std::nullopt;
  const std::string stem = entryFile.stem().string();
  if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(stem.c_str(), nullptr, 10);
}

}  // namespace

UploadOutbox::UploadOutbox(std::filesystem::path folder, const ProductFolders& products, WallClock now)
    : folder_(std::move(folder)), now_(std::move(now)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  load(products);
}

void UploadOutbox::load(const ProductFolders& products) {
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder_, error)) {
    const std::filesystem::path& path = item.path();
    if (path.extension() == kTemporaryExtension) {
      // An entry that was being written when the station stopped: its file
      // was queued again or never confirmed as queued.
      std::filesystem::remove(path, error);
      continue;
    }
    const std::optional<std::uint64_t> sequence = SequenceOf(path);
    if (!sequence) continue;
    // Counted before the entry is read, so a dropped entry's number is passed over too: its file
    // may still be there, and enqueue's rename would replace it. With 7 usable and 9 dropped the
    // next is 10.
    nextSequence_ = std::max(nextSequence_, *sequence + 1);
    EntryRead read = ReadEntry(path, *sequence, products);
    if (!read.entry) {
      // unlink takes a link itself, not its target, and fails on a folder, which is then reported
      // with `removed` false.
      const bool removed = ::unlink(path.c_str()) == 0;
      dropped_.push_back({path.filename().string(), std::move(read.reason), removed});
      continue;
    }
    bytesWaiting_ += read.entry->bytes;
    entries_.emplace(*sequence, std::move(*read.entry));
  }
}

// Padded to 12 digits, so 42 gives "000000000042.entry"; longer numbers are not cut, and 20 digits
// with the extension still fit the 32 bytes.
std::string UploadOutbox::EntryFileName(std::uint64_t sequence) {
  char name[32];
  std::snprintf(name, sizeof name, "%012" PRIu64 "%s", sequence, kEntryExtension);
  return name;
}

std::string UploadOutbox::enqueue(const ProductFolders& products, const std::filesystem::path& file) {
  const std::optional<ProductFolder> folder = products.folderOf(file);
  if (!folder) return "it lies outside the output folders";
  const std::string name = file.filename().string();
  if (!RecogniseProductName(name)) return "its name is not one of the station's product names";
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(file, error);
  if (error) return error.message();
  const auto queuedAt = now_();

  // Held until the entry is in the map, so no two callers write under the same number; the checks
  // and the size lookup above run without it.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t sequence = nextSequence_;
  const std::filesystem::path target = entryPath(sequence);
  std::filesystem::path temporary = target;
  temporary += kTemporaryExtension;
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << SecondsSinceEpoch(queuedAt) << ' ' << bytes << ' ' << ProductFolderHandle(*folder) << ' ' << name << '\n';
    // Closed before the test, since a full disk may show only when the buffer is flushed.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return "cannot write " + temporary.string();
    }
  }
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return error.message();
  }
  // Moved on only after the rename, so a failed attempt leaves its number to the next one.
  ++nextSequence_;
  bytesWaiting_ += bytes;
  entries_.emplace(sequence, OutboxEntry{sequence, queuedAt, bytes, *folder, name});
  return {};
}

std::optional<OutboxEntry> UploadOutbox::oldest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->second;
}

bool UploadOutbox::persist(const OutboxEntry& entry) const {
  // Contents first, then the folder, whose sync is what makes the renamed entry's name durable.
  return SyncPath(entryPath(entry.sequence), O_RDONLY) && SyncPath(folder_, O_RDONLY | O_DIRECTORY);
}

bool UploadOutbox::remove(const OutboxEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Out of the queue in any case, so that an entry file that cannot be
  // deleted does not hold the files behind it.
  if (entries_.erase(entry.sequence) != 0) bytesWaiting_ -= entry.bytes;
  // An entry file already gone counts as deleted.
  if (::unlink(entryPath(entry.sequence).c_str()) != 0 && errno != ENOENT) return false;
  // Without this sync a power cut could bring the deleted entry back, to be queued again at the
  // next start; a failed sync also gives false.
  return SyncPath(folder_, O_RDONLY | O_DIRECTORY);
}

OutboxSummary UploadOutbox::summary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  OutboxSummary summary{entries_.size(), bytesWaiting_, std::nullopt};
  if (!entries_.empty()) summary.oldestQueuedAt = entries_.begin()->second.queuedAt;
  return summary;
}
