#pragma once
// The files waiting for the archive, kept on disk in a folder of the station
// so that none is forgotten across a crash, a restart or a power cut.
//
// Each waiting file is one small entry file "<sequence>.entry" holding the
// time it was queued, its size, the handle of its output folder and its name
// there ("1797368000 4711 data ALPHA_20261213_120000_01.fit"): an entry
// cannot name a file outside the station's output folders. Entries of
// earlier versions, which held an absolute path, are read only when that
// path lies directly in one of the output folders. Everything read back is
// checked: an entry file that is not a small plain file of that form, or
// that names anything else, is dropped (its file deleted) and named in
// droppedEntries(); it is never retried. Whether the file itself may be sent
// is judged again at send time (OpenProduct).
//
// enqueue writes the entry under a temporary name, syncs it, renames it and
// syncs the folder, so an entry is either whole or absent, and once enqueue
// has said it is queued it survives a power cut. A folder that has gone
// (removed by hand) is made again by the next enqueue, with the entries that
// were waiting in it. The uploader calls persist() before it starts sending
// a file, which syncs the entry and the folder once more. remove() deletes
// the entry only after the archive has confirmed the whole file. The files
// themselves are only ever read.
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

#include "products/product_files.h"

struct OutboxEntry {
  std::uint64_t sequence = 0;  // order of queuing: the lowest goes first
  std::chrono::system_clock::time_point queuedAt;
  std::uint64_t bytes = 0;  // size of the file when it was queued
  ProductFolder folder = ProductFolder::Data;
  std::string name;  // the file's name in its folder
};

// An entry file read back and thrown out.
struct DroppedEntry {
  std::string entry;   // the entry file's name
  std::string reason;  // what is wrong with it
  bool removed = false;  // false: the entry file could not be deleted and is left alone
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
  // there by an earlier run; `products` are the output folders an entry of an
  // earlier version may name a file in. Leftover temporary files are removed.
  UploadOutbox(std::filesystem::path folder, const ProductFolders& products, WallClock now);
  UploadOutbox(const UploadOutbox&) = delete;
  UploadOutbox& operator=(const UploadOutbox&) = delete;

  // Queues a complete product `file` (absolute), which lies in one of
  // `products` and is one of the station's own. Returns an empty text once
  // the entry is on disk for good, else why it could not be written (the
  // file is then not queued).
  std::string enqueue(const ProductFolders& products, const std::filesystem::path& file);
  // How often enqueue found the folder gone and made it again since the last call.
  std::size_t takeFoldersMadeAgain();

  std::optional<OutboxEntry> oldest() const;
  // Syncs the entry and the folder to disk; returns false when it could not.
  bool persist(const OutboxEntry& entry) const;
  // Takes the entry out of the queue and deletes its file (and syncs the
  // folder). False when the file could not be deleted: a restarted station
  // would then find the entry again.
  bool remove(const OutboxEntry& entry);

  OutboxSummary summary() const;
  // The entries thrown out while the outbox was opened.
  const std::vector<DroppedEntry>& droppedEntries() const { return dropped_; }
  const std::filesystem::path& folder() const { return folder_; }
  // "<sequence>.entry", the name of the entry's file in the folder.
  static std::string EntryFileName(std::uint64_t sequence);

 private:
  std::filesystem::path entryPath(std::uint64_t sequence) const { return folder_ / EntryFileName(sequence); }
  void load(const ProductFolders& products);
  // Makes the folder again when nothing stands at its name; true when it did.
  bool makeFolderAgain();

  const std::filesystem::path folder_;
  const WallClock now_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, OutboxEntry> entries_;
  std::uint64_t nextSequence_ = 1;
  std::uint64_t bytesWaiting_ = 0;
  std::vector<DroppedEntry> dropped_;
  std::size_t foldersMadeAgain_ = 0;
};
