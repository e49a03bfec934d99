#pragma once
// The uploader: a worker thread of its own that delivers the files of the
// outbox to the archive, oldest first, one at a time.
//
// A file leaves the outbox only once the archive holds all of it. A failed
// attempt waits before the next one, twice as long each time from
// firstRetry up to longestRetry; a new file does not cut the wait short.
// The host log hears of the archive twice per outage: once when it becomes
// unreachable (with the reason) and once when it is back (with the number
// of files that were waiting). A file is opened for sending only through
// OpenProduct: an entry whose file vanished, changed its size or is not a
// plain product file of the output folders is named once and dropped, and
// the next entry goes; such an entry is no failure of the archive.
//
// Threads: the station constructs, starts and stops it and reads stats()
// from its own thread; the uploader thread runs step(). Tests call step()
// directly. It never touches the station's state: its host messages go
// through `report`, which hands them to the station's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_level.h"
#include "base/worker_thread.h"
#include "products/archive_transfer.h"
#include "products/upload_outbox.h"

// What the status line and the metrics show of the upload.
struct UploadStats {
  std::size_t filesWaiting = 0;
  std::uint64_t bytesWaiting = 0;
  std::chrono::seconds oldestWaitingAge{0};  // 0 when nothing waits
  std::uint64_t failures = 0;                // failed attempts since the start
  std::optional<std::chrono::system_clock::time_point> lastSuccess;
  bool archiveReachable = true;              // false from a failed attempt until the next delivery
};

struct UploadPacing {
  std::chrono::milliseconds firstRetry{5000};
  std::chrono::milliseconds longestRetry{std::chrono::minutes(4)};
  std::chrono::milliseconds idlePoll{1000};  // how often an idle uploader looks into the outbox
};

class ArchiveUploader : public WorkerThread {
 public:
  using Report = HostReport;
  // The output folders as they are now; called on the uploader's thread.
  using Folders = std::function<ProductFolders()>;

  ArchiveUploader(UploadOutbox& outbox, ArchiveSettings archive, UploadPacing pacing, Report report,
                  UploadOutbox::WallClock now, Folders folders);
  ~ArchiveUploader() override;

  // One attempt at the oldest waiting file. Returns how long to wait before
  // the next attempt: 0 after a delivery, the back-off after a failure,
  // nothing when the outbox is empty.
  std::optional<std::chrono::milliseconds> step();
  // Ends the thread, cutting a transfer in progress short; the file stays
  // in the outbox. Station thread.
  void stop();

  UploadStats stats() const;

 protected:
  void Execute() override;

 private:
  void delivered(const OutboxEntry& entry, const std::string& path);
  void dropUnsendable(const OutboxEntry& entry, const OpenedProduct& product);
  void removeEntry(const OutboxEntry& entry, const std::string& path);
  std::chrono::milliseconds failed(const std::string& reason);

  UploadOutbox& outbox_;
  const std::string url_;
  const UploadPacing pacing_;
  const Report report_;
  const UploadOutbox::WallClock now_;
  const Folders folders_;
  ArchiveTransfer transfer_;  // uploader thread only
  std::chrono::milliseconds nextRetry_;  // uploader thread only

  mutable std::mutex statsMutex_;
  std::uint64_t failures_ = 0;
  std::optional<std::chrono::system_clock::time_point> lastSuccess_;
  bool reachable_ = true;
};

// Warns (through `report`) when the netrc file is missing, or readable by
// users other than its owner.
void CheckNetrcFile(const std::string& netrcFile, const ArchiveUploader::Report& report);
