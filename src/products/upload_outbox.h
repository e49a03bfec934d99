#pragma once
// The files waiting for the archive, kept on disk in a folder of the station
// so that none is forgotten across a crash, a restart or a power cut.
//
// Each waiting file is one small entry file "<sequence>.entry" holding the
// time it was queued, its size and its absolute path. enqueue writes the
// entry under a temporary name and renames it, so an entry is either whole
// or absent; it costs the caller (the station's main cycle) no disk sync.
// The uploader calls persist() before it starts sending a file: the entry
// and the folder are then synced, so once a byte of the file has left the
// station its entry survives a power cut. remove() deletes the entry only
// after the archive has confirmed the whole file. The files themselves are
// only ever read.
//
// Thread use: every member from any thread (one mutex). The station queues
// from its own thread, the uploader takes and removes from its thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct OutboxEntry {
  std::uint64_t sequence = 0;  // order of queuing: the lowest goes first
  std::chrono::system_clock::time_point queuedAt;
  std::uint64_t bytes = 0;     // size of the file when it was queued
  std::filesystem::path file;  // absolute
};

// What waits, as the status line and the metrics show it.
struct OutboxSummary {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::optional<std::chrono::system_clock::time_point> oldestQueuedAt;
};

class UploadOutbox {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Opens (and creates, when missing) `folder` and reads the entries left
  // there by an earlier run. Leftover temporary files are removed; entries
  // that cannot be read are named in unreadableEntries() and left alone.
  UploadOutbox(std::filesystem::path folder, WallClock now);
  UploadOutbox(const UploadOutbox&) = delete;
  UploadOutbox& operator=(const UploadOutbox&) = delete;

  // Queues a complete file. Returns an empty text on success, else why the
  // entry could not be written (the file is then not queued).
  std::string enqueue(const std::filesystem::path& file);

  std::optional<OutboxEntry> oldest() const;
  // Syncs the entry and the folder to disk; returns false when it could not.
  bool persist(const OutboxEntry& entry) const;
  // Takes the entry out of the queue and deletes its file (and syncs the
  // folder). False when the file could not be deleted: a restarted station
  // would then find the entry again.
  bool remove(const OutboxEntry& entry);

  OutboxSummary summary() const;
  const std::vector<std::string>& unreadableEntries() const { return unreadable_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path entryPath(std::uint64_t sequence) const;
  void load();

  const std::filesystem::path folder_;
  const WallClock now_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, OutboxEntry> entries_;
  std::uint64_t nextSequence_ = 1;
  std::uint64_t bytesWaiting_ = 0;
  std::vector<std::string> unreadable_;
};
