#include "products/upload_outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace {

constexpr char kEntryExtension[] = ".entry";
constexpr char kTemporaryExtension[] = ".tmp";

// fsync of a file or a folder by name; false when it could not be opened or synced.
bool SyncPath(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::int64_t SecondsSinceEpoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// "<queued, seconds since the epoch> <bytes> <absolute path>\n"
std::optional<OutboxEntry> ReadEntry(const std::filesystem::path& entryFile, std::uint64_t sequence) {
  std::ifstream in(entryFile);
  std::int64_t queued = 0;
  std::uint64_t bytes = 0;
  std::string file;
  if (!(in >> queued >> bytes) || in.get() != ' ' || !std::getline(in, file) || file.empty()) return std::nullopt;
  return OutboxEntry{sequence, std::chrono::system_clock::time_point(std::chrono::seconds(queued)), bytes, file};
}

std::optional<std::uint64_t> SequenceOf(const std::filesystem::path& entryFile) {
  if (entryFile.extension() != kEntryExtension) return std::nullopt;
  const std::string stem = entryFile.stem().string();
  if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(stem.c_str(), nullptr, 10);
}

}  // namespace

UploadOutbox::UploadOutbox(std::filesystem::path folder, WallClock now)
    : folder_(std::move(folder)), now_(std::move(now)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  load();
}

void UploadOutbox::load() {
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
    std::optional<OutboxEntry> entry = ReadEntry(path, *sequence);
    if (!entry) {
      unreadable_.push_back(path.string());
      nextSequence_ = std::max(nextSequence_, *sequence + 1);
      continue;
    }
    bytesWaiting_ += entry->bytes;
    nextSequence_ = std::max(nextSequence_, *sequence + 1);
    entries_.emplace(*sequence, std::move(*entry));
  }
}

std::filesystem::path UploadOutbox::entryPath(std::uint64_t sequence) const {
  char name[32];
  std::snprintf(name, sizeof name, "%012" PRIu64 "%s", sequence, kEntryExtension);
  return folder_ / name;
}

std::string UploadOutbox::enqueue(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) return error.message();
  const std::uintmax_t bytes = std::filesystem::file_size(absolute, error);
  if (error) return error.message();
  const auto queuedAt = now_();

  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t sequence = nextSequence_;
  const std::filesystem::path target = entryPath(sequence);
  std::filesystem::path temporary = target;
  temporary += kTemporaryExtension;
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << SecondsSinceEpoch(queuedAt) << ' ' << bytes << ' ' << absolute.string() << '\n';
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
  ++nextSequence_;
  bytesWaiting_ += bytes;
  entries_.emplace(sequence, OutboxEntry{sequence, queuedAt, bytes, absolute});
  return {};
}

std::optional<OutboxEntry> UploadOutbox::oldest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->second;
}

bool UploadOutbox::persist(const OutboxEntry& entry) const {
  return SyncPath(entryPath(entry.sequence), O_RDONLY) && SyncPath(folder_, O_RDONLY | O_DIRECTORY);
}

bool UploadOutbox::remove(const OutboxEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Out of the queue in any case, so that an entry file that cannot be
  // deleted does not hold the files behind it.
  if (entries_.erase(entry.sequence) != 0) bytesWaiting_ -= entry.bytes;
  if (::unlink(entryPath(entry.sequence).c_str()) != 0 && errno != ENOENT) return false;
  return SyncPath(folder_, O_RDONLY | O_DIRECTORY);
}

OutboxSummary UploadOutbox::summary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  OutboxSummary summary{entries_.size(), bytesWaiting_, std::nullopt};
  if (!entries_.empty()) summary.oldestQueuedAt = entries_.begin()->second.queuedAt;
  return summary;
}
