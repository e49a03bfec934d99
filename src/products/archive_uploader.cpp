#include "products/archive_uploader.h"

#include <sys/stat.h>

#include <algorithm>


ArchiveUploader::ArchiveUploader(UploadOutbox& outbox, ArchiveSettings archive, UploadPacing pacing, Report report,
                                 UploadOutbox::WallClock now)
    : outbox_(outbox),
      url_(archive.url),
      pacing_(pacing),
      report_(std::move(report)),
      now_(std::move(now)),
      transfer_(std::move(archive), [this] { return terminated(); }),
      nextRetry_(pacing.firstRetry) {}

ArchiveUploader::~ArchiveUploader() { stop(); }

void ArchiveUploader::stop() {
  terminate();
  waitFor();
}

void ArchiveUploader::Execute() {
  while (!terminated()) {
    const std::optional<std::chrono::milliseconds> pause = step();
    if (pause && pause->count() == 0) continue;
    if (!sleepFor(pause.value_or(pacing_.idlePoll))) break;
  }
}

std::optional<std::chrono::milliseconds> ArchiveUploader::step() {
  const std::optional<OutboxEntry> entry = outbox_.oldest();
  if (!entry) return std::nullopt;
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(entry->file, error);
  if (error == std::errc::no_such_file_or_directory) {
    report_("$HST:Upload of " + entry->file.string() + " dropped: the file no longer exists");
    removeEntry(*entry);
    return std::chrono::milliseconds(0);
  }
  if (!outbox_.persist(*entry)) return failed("the outbox in " + outbox_.folder().string() + " cannot be synced");
  const std::string failure = transfer_.send(entry->file, bytes);
  if (terminated()) return std::nullopt;  // cut short by stop(): not a failure of the archive
  if (!failure.empty()) return failed(failure);
  delivered(*entry);
  return std::chrono::milliseconds(0);
}

void ArchiveUploader::delivered(const OutboxEntry& entry) {
  const std::size_t waiting = outbox_.summary().files;  // this file included
  removeEntry(entry);
  nextRetry_ = pacing_.firstRetry;
  bool recovered = false;
  {
    std::lock_guard<std::mutex> lock(statsMutex_);
    lastSuccess_ = now_();
    recovered = !reachable_;
    reachable_ = true;
  }
  if (recovered) {
    report_("$HST:Archive " + url_ + " reachable again, " + std::to_string(waiting) +
            (waiting == 1 ? " file was waiting" : " files were waiting"));
  }
}

void ArchiveUploader::removeEntry(const OutboxEntry& entry) {
  if (!outbox_.remove(entry)) {
    report_("$HST:Upload outbox entry of " + entry.file.string() +
            " could not be deleted: a restarted station sends the file again");
  }
}

std::chrono::milliseconds ArchiveUploader::failed(const std::string& reason) {
  bool wasReachable = false;
  {
    std::lock_guard<std::mutex> lock(statsMutex_);
    ++failures_;
    wasReachable = reachable_;
    reachable_ = false;
  }
  if (wasReachable) report_("$HST:Archive " + url_ + " unreachable (" + reason + "), files wait in the outbox");
  const std::chrono::milliseconds pause = nextRetry_;
  nextRetry_ = std::min(nextRetry_ * 2, pacing_.longestRetry);
  return pause;
}

UploadStats ArchiveUploader::stats() const {
  const OutboxSummary waiting = outbox_.summary();
  UploadStats stats;
  stats.filesWaiting = waiting.files;
  stats.bytesWaiting = waiting.bytes;
  if (waiting.oldestQueuedAt) {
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

void CheckNetrcFile(const std::string& netrcFile, const ArchiveUploader::Report& report) {
  if (netrcFile.empty()) return;
  struct stat status {};
  if (::stat(netrcFile.c_str(), &status) != 0) {
    report("$HST:Upload netrc file " + netrcFile + " not found: the archive will refuse the login");
    return;
  }
  if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    report("$HST:Upload netrc file " + netrcFile + " can be read by other users: chmod 600 it");
  }
}
