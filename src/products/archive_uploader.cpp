/*
 * Empties the outbox into the archive, one file at a time and oldest first. Execute() repeats
 * step() until termination; a step ends in delivered(), dropUnsendable() or failed(), and its
 * result says how long to pause. After a failed attempt the entry stays queued and is tried again
 * with growing pauses. The failure count, last success and reachability are shared with stats()
 * under statsMutex_, while the retry pause belongs to the loop alone.
 */
#include "products/archive_uploader.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/format_text.h"
#include "base/plain_file.h"

// The transfer asks terminated() while it runs, so stop() also cuts short an upload in progress.
ArchiveUploader::ArchiveUploader(UploadOutbox& outbox, ArchiveSettings archive, UploadPacing pacing, Report report,
                                 UploadOutbox::WallClock now, Folders folders)
    : outbox_(outbox),
      url_(archive.url),
      pacing_(pacing),
      report_(std::move(report)),
      now_(std::move(now)),
      folders_(std::move(folders)),
      transfer_(std::move(archive), [this] { return terminated(); }),
      nextRetry_(pacing.firstRetry) {}

// The loop has to end before the members it uses are destroyed.
ArchiveUploader::~ArchiveUploader() { stop(); }

void ArchiveUploader::stop() {
  terminate();
  waitFor();
}

void ArchiveUploader::Execute() {
  while (!terminated()) {
    const std::optional<std::chrono::milliseconds> pause = step();
    // Zero means go on at once with the next entry; no value means there is nothing to send, so
    // the idle poll time applies.
    if (pause && pause->count() == 0) continue;
    if (!sleepFor(pause.value_or(pacing_.idlePoll))) break;
  }
}

std::optional<std::chrono::milliseconds> ArchiveUploader::step() {
  const std::optional<OutboxEntry> entry = outbox_.oldest();
  if (!entry) return std::nullopt;
  OpenedProduct product = OpenProduct(folders_(), entry->folder, entry->name, entry->bytes);
  if (product.state != OpenedProduct::State::Open) {
    dropUnsendable(*entry, product);
    return std::chrono::milliseconds(0);
  }
  // A failure here is handled like a failed transfer: nothing is sent, the entry stays and the
  // same growing pause applies.
  if (!outbox_.persist(*entry)) return failed("the outbox in " + outbox_.folder().string() + " cannot be synced");
  const std::string failure = transfer_.send(product.file.get(), entry->name, entry->bytes);
  if (terminated()) return std::nullopt;  // cut short by stop(): not a failure of the archive
  if (!failure.empty()) {
    // A file cut short while it was read is the station's matter, not the archive's.
    struct stat now {};
    // Looks at the open descriptor, not the path, so it measures the file that was read even if
    // the name now belongs to another. An entry queued with 5000 bytes whose file now has 3000 can
    // no longer be sent as queued, so it is dropped instead of blocking those behind it.
    if (::fstat(product.file.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) != entry->bytes) {
      product.state = OpenedProduct::State::Changed;
      product.size = static_cast<std::uint64_t>(now.st_size);
      dropUnsendable(*entry, product);
      return std::chrono::milliseconds(0);
    }
    return failed(failure);
  }
  delivered(*entry, product.path);
  return std::chrono::milliseconds(0);
}

void ArchiveUploader::delivered(const OutboxEntry& entry, const std::string& path) {
  // Must be read before removeEntry(), or the delivered file would be missing from the count in
  // the recovery message.
  const std::size_t waiting = outbox_.summary().files;  // this file included
  removeEntry(entry, path);
  nextRetry_ = pacing_.firstRetry;
  bool recovered = false;
  {
    std::lock_guard<std::mutex> lock(statsMutex_);
    lastSuccess_ = now_();
    // The change is noted under the lock but reported after it is released, so the report callback
    // does not run with statsMutex_ held.
    recovered = !reachable_;
    reachable_ = true;
  }
  if (recovered) {
    report_(LogLevel::kInfo, "$HST:Archive " + url_ + " reachable again, " + std::to_string(waiting) +
                                 (waiting == 1 ? " file was waiting" : " files were waiting"));
  }
}

void ArchiveUploader::dropUnsendable(const OutboxEntry& entry, const OpenedProduct& product) {
  const std::string entryName = UploadOutbox::EntryFileName(entry.sequence);
  switch (product.state) {
    case OpenedProduct::State::Vanished:
      report_(LogLevel::kWarning, "$HST:Upload of " + product.path + " dropped: the file no longer exists");
      break;
    case OpenedProduct::State::Changed:
      report_(LogLevel::kWarning,
              FormatText("$HST:Upload outbox entry %s dropped: %s changed since it was queued (%llu bytes, now %llu)",
                         entryName.c_str(), product.path.c_str(), static_cast<unsigned long long>(entry.bytes),
                         static_cast<unsigned long long>(product.size)));
      break;
    case OpenedProduct::State::Refused:
    // Listed to complete the switch; step() calls this with a state other than Open.
    case OpenedProduct::State::Open:
      report_(LogLevel::kWarning, FormatText("$HST:Upload outbox entry %s dropped: %s %s", entryName.c_str(),
                                             product.path.c_str(), product.refusal.c_str()));
      break;
  }
  removeEntry(entry, product.path);
}

void ArchiveUploader::removeEntry(const OutboxEntry& entry, const std::string& path) {
  if (!outbox_.remove(entry)) {
    report_(LogLevel::kWarning,
            "$HST:Upload outbox entry of " + path + " could not be deleted: a restarted station sends the file again");
  }
}

// Counts every failed attempt but reports just the change from reachable to unreachable, so a long
// outage gives one warning.
std::chrono::milliseconds ArchiveUploader::failed(const std::string& reason) {
  bool wasReachable = false;
  {
    std::lock_guard<std::mutex> lock(statsMutex_);
    ++failures_;
    wasReachable = reachable_;
    reachable_ = false;
  }
  if (wasReachable) {
    report_(LogLevel::kWarning, "$HST:Archive " + url_ + " unreachable (" + reason + "), files wait in the outbox");
  }
  // Returns the current pause and doubles it for the next failure, up to the limit. With a first
  // retry of 10 s and a longest of 60 s the pauses are 10, 20, 40, 60, 60; a delivery starts over
  // at 10.
  const std::chrono::milliseconds pause = nextRetry_;
  nextRetry_ = std::min(nextRetry_ * 2, pacing_.longestRetry);
  return pause;
}

UploadStats ArchiveUploader::stats() const {
  // Taken before the lock, so the outbox is not called with statsMutex_ held. The waiting figures
  // and the counters may therefore stem from slightly different moments.
  const OutboxSummary waiting = outbox_.summary();
  UploadStats stats;
  stats.filesWaiting = waiting.files;
  stats.bytesWaiting = waiting.bytes;
  if (waiting.oldestQueuedAt) {
    // Clamped at zero, because a wall clock set back after queueing would give a negative age.
    stats.oldestWaitingAge =
        std::max(std::chrono::seconds(0),
                 std::chrono::duration_cast<std::chrono::seconds>(now_() - *waiting.oldestQueuedAt));
  }
  std::lock_guard<std::mutex> lock(statsMutex_);
  stats.failures = failures_;
  stats.lastSuccess = lastSuccess_;
  stats.archiveReachable = reachable_;
  return stats;
}

// Reports problems with the credentials file but stops nothing. An empty name means no file is
// configured and gives no message.
void CheckNetrcFile(const std::string& netrcFile, const ArchiveUploader::Report& report) {
  if (netrcFile.empty()) return;
  const PlainFile file = PlainFile::OpenForReading(netrcFile, NameOf::Operator);
  if (file.missing()) {
    report(LogLevel::kWarning, "$HST:Upload netrc file " + netrcFile + " not found: the archive will refuse the login");
    return;
  }
  if (!file.isOpen()) {
    report(LogLevel::kWarning,
           "$HST:Upload netrc file " + netrcFile + " " + file.refusal() + ": the archive will refuse the login");
    return;
  }
  struct stat status {};
  // Warns when the group or others may read: mode 0640 has the group bit set and is reported, 0600
  // is not.
  if (::fstat(file.descriptor(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    report(LogLevel::kWarning, "$HST:Upload netrc file " + netrcFile + " can be read by other users: chmod 600 it");
  }
}
