/*
 * Feeds finished files into the outbox on disk, from which the uploader's thread sends them.
 * Queueing does not depend on the uploader running, so a refused URL stops only the sending.
 */
#include "station/archive_delivery.h"

#include <chrono>

#include "base/format_text.h"

namespace {

std::chrono::system_clock::time_point WallNow() { return std::chrono::system_clock::now(); }

}  // namespace

std::string UploadUrlRefusal(const std::string& url) {
  if (url.empty()) return {};
  const std::string refusal = RefuseArchiveUrl(url);
  if (refusal.empty()) return {};
  return FormatText("[uploadurl] not used: %s; files are queued in %s/ until it is mended", refusal.c_str(),
                    ArchiveDelivery::kOutboxFolder);
}

// Members are built in declaration order: the uploader takes outbox_ and report_, so both must be
// declared before it. The parameter is moved from, hence report_ in the body.
ArchiveDelivery::ArchiveDelivery(const StationConfig& config, Report report, Report alert)
    : report_(std::move(report)),
      outbox_(kOutboxFolder, WallNow),
      uploader_(outbox_, ArchiveSettings{config.uploadurl.str(), config.uploadnetrc.str()}, UploadPacing{}, report_,
                WallNow) {
  for (const std::string& entry : outbox_.unreadableEntries()) {
    report_("$HST:Upload outbox entry " + entry + " cannot be read and was left alone");
  }
  if (const std::string refusal = UploadUrlRefusal(config.uploadurl.str()); !refusal.empty()) {
    alert("$HST:" + refusal);
    return;
  }
  CheckNetrcFile(config.uploadnetrc.str(), report_);
  uploader_.start();
}

// Stops the uploader while the outbox it works on still exists.
ArchiveDelivery::~ArchiveDelivery() { uploader_.stop(); }

void ArchiveDelivery::overviewFilesClosed(const std::filesystem::path& prn, const std::filesystem::path& csv) {
  enqueue(prn);
  enqueue(csv);
}

void ArchiveDelivery::lightcurveDayComplete(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) enqueue(file);
}

// A file that cannot be queued is reported, and the caller goes on with the next one.
void ArchiveDelivery::enqueue(const std::filesystem::path& file) {
  if (const std::string failure = outbox_.enqueue(file); !failure.empty()) {
    report_(FormatText("$HST:%s not queued for the archive: %s", file.c_str(), failure.c_str()));
  }
}
