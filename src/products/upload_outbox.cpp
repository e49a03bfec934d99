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
#include <utility>

#include "base/plain_file.h"

namespace {

constexpr char kEntryExtension[] = ".entry";
// Appended after the full entry name, as in "000000000042.entry.tmp", so extension() gives ".tmp"
// and load can tell an unfinished entry from a whole one.
constexpr char kTemporaryExtension[] = ".tmp";

// fsync of a file or a folder by name; false when it could not be opened or synced.
bool SyncPath(const std::filesystem::path& path, int flags) {
  // Never through a link, never waiting for a FIFO that took an entry's place.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

// Reads the text of a small plain file as every station file is read.
// Returns why it could not, empty when it could.
std::string ReadEntryText(const std::filesystem::path& entryFile, std::string& text) {
  PlainFile file = PlainFile::OpenForReading(entryFile.string(), NameOf::Station);
  if (!file.isOpen()) return file.refusal();
  if (file.size() > kMaxEntryBytes) return "is too long for an entry";
  std::optional<std::string> read = file.ReadAll(kMaxEntryBytes);
  if (!read) return std::string("cannot be read: ") + std::strerror(errno);
  text = std::move(*read);
  return {};
}

// Writes `line` to `target` whole and durably: under a temporary name that
// is synced, then renamed, then the folder synced. Returns why it could not,
// empty when it could.
std::string WriteDurably(const std::filesystem::path& folder, const std::filesystem::path& target,
                         const std::string& line) {
  std::filesystem::path temporary = target;
  temporary += kTemporaryExtension;
  ::unlink(temporary.c_str());
  const FileDescriptor out(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (out.get() < 0) return "cannot write " + temporary.string() + ": " + std::strerror(errno);
  std::string_view rest(line);
  while (!rest.empty()) {
    const ssize_t count = ::write(out.get(), rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const std::string why = count < 0 ? std::strerror(errno) : "nothing written";
      ::unlink(temporary.c_str());
      return "cannot write " + temporary.string() + ": " + why;
    }
    rest.remove_prefix(static_cast<std::size_t>(count));
  }
  if (::fsync(out.get()) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return "cannot write " + target.string() + ": " + why;
  }
  if (!SyncPath(folder, O_RDONLY | O_DIRECTORY)) return "cannot sync " + folder.string();
  return {};
}

std::string EntryLine(const OutboxEntry& entry) {
  return std::to_string(SecondsSinceEpoch(entry.queuedAt)) + ' ' + std::to_string(entry.bytes) + ' ' +
         std::string(ProductFolderHandle(entry.folder)) + ' ' + entry.name + '\n';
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

bool UploadOutbox::makeFolderAgain() {
  struct stat seen {};
  if (::lstat(folder_.c_str(), &seen) == 0 || errno != ENOENT) return false;
  std::error_code error;
  if (!std::filesystem::create_directories(folder_, error)) return false;
  // The entries still waiting went with the folder: written again, so that a
  // restart finds them.
  for (const auto& [sequence, entry] : entries_) WriteDurably(folder_, entryPath(sequence), EntryLine(entry));
  return true;
}

std::string UploadOutbox::enqueue(const ProductFolders& products, const std::filesystem::path& file) {
  const std::optional<ProductFolder> folder = products.folderOf(file);
  if (!folder) return "it lies outside the output folders";
  const std::string name = file.filename().string();
  if (!products.recognise(name)) return "its name is not one of the station's product names";
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(file, error);
  if (error) return error.message();
  const auto queuedAt = now_();

  std::lock_guard<std::mutex> lock(mutex_);
  if (makeFolderAgain()) ++foldersMadeAgain_;
  const std::uint64_t sequence = nextSequence_;
  const OutboxEntry entry{sequence, queuedAt, bytes, *folder, name};
  if (std::string failure = WriteDurably(folder_, entryPath(sequence), EntryLine(entry)); !failure.empty()) {
    return failure;
  }
  ++nextSequence_;
  bytesWaiting_ += bytes;
  entries_.emplace(sequence, entry);
  return {};
}

std::size_t UploadOutbox::takeFoldersMadeAgain() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(foldersMadeAgain_, 0);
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
