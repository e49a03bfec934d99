/*
 * Turns reports of finished files into outbox entries for the uploader. Product events, pictures
 * and the folder scan share queueOnce, which asks the ledger, writes the entry and then records
 * it, all under queueMutex_. A failed entry sets behind_; product events then go through catchUp,
 * which clears the flag after a complete pass.
 */
#include "delivery/archive_delivery.h"

#include <chrono>

#include "base/format_text.h"

namespace {

std::chrono::system_clock::time_point WallNow() { return std::chrono::system_clock::now(); }

}  // namespace

// An empty result covers both a usable URL and none at all.
std::string UploadUrlRefusal(const std::string& url) {
  if (url.empty()) return {};
  const std::string refusal = RefuseArchiveUrl(url);
  if (refusal.empty()) return {};
  return FormatText("[uploadurl] not used: %s; files are queued in %s/ until it is mended", refusal.c_str(),
                    ArchiveDelivery::kOutboxFolder);
}

// The initialisers depend on member order: folders() reads settings_ and stationFolder_, the
// ledger asks today_ because the parameter has been moved from, and the uploader refers to
// outbox_.
ArchiveDelivery::ArchiveDelivery(const SettingsSnapshot& settings, Today today, Report report, Report alert)
    : settings_(settings),
      stationFolder_(std::filesystem::current_path()),
      today_(std::move(today)),
      report_(std::move(report)),
      outbox_(kOutboxFolder, folders(), WallNow),
      ledger_(kLedgerFile, PreviousDay(today_())),
      uploader_(outbox_, ArchiveSettings{settings.share()->uploadurl.str(), settings.share()->uploadnetrc.str()},
                UploadPacing{}, report_, WallNow, [this] { return folders(); }) {
  for (const DroppedEntry& entry : outbox_.droppedEntries()) {
    if (entry.removed) {
      report_(LogLevel::kWarning,
              FormatText("$HST:Upload outbox entry %s dropped: it %s", entry.entry.c_str(), entry.reason.c_str()));
    } else {
      report_(LogLevel::kWarning, "$HST:Upload outbox entry " + entry.entry + " cannot be read and was left alone");
    }
  }
  if (!ledger_.problem().empty()) {
    report_(LogLevel::kWarning, FormatText("$HST:%s %s", kLedgerFile, ledger_.problem().c_str()));
  }
  // Comes before the URL check, whose early return would otherwise leave the folders unread.
  if (ledger_.existed()) {
    catchUp();
  } else {
    noteExisting();
  }
  if (const std::string refusal = UploadUrlRefusal(settings.share()->uploadurl.str()); !refusal.empty()) {
    alert(LogLevel::kWarning, "$HST:" + refusal);
    return;
  }
  CheckNetrcFile(settings.share()->uploadnetrc.str(), report_);
  uploader_.start();
}

ArchiveDelivery::~ArchiveDelivery() { uploader_.stop(); }

ProductFolders ArchiveDelivery::folders() const { return ProductFolders::Of(*settings_.share(), stationFolder_); }

void ArchiveDelivery::overviewFilesClosed(const std::filesystem::path& prn, const std::filesystem::path& csv) {
  productFinished(prn);
  productFinished(csv);
}

// behind_ is read anew for each file: if the first cannot be queued, the second already goes
// through catchUp.
void ArchiveDelivery::lightcurveDayComplete(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) productFinished(file);
}

void ArchiveDelivery::productFinished(const std::filesystem::path& file) {
  bool behind = false;
  {
    // Held only for the read: catchUp and queueOnce lock queueMutex_ themselves, and locking a
    // std::mutex twice on one thread is undefined.
    std::lock_guard<std::mutex> lock(queueMutex_);
    behind = behind_;
  }
  std::size_t queued = 0;
  if (behind) {
    catchUp();  // finds this file too
  } else {
    queueOnce(folders(), file, queued);
  }
}

void ArchiveDelivery::pictureDrawn(const std::filesystem::path& picture) {
  {
    // Does not call catchUp itself, since that asks today_, which belongs to the station's thread.
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (behind_) return;  // the next look through the folders finds it
  }
  std::size_t queued = 0;
  queueOnce(folders(), picture, queued);
}

bool ArchiveDelivery::queueOnce(const ProductFolders& folders, const std::filesystem::path& file,
                                std::size_t& queued) {
  const std::optional<ProductFolder> folder = folders.folderOf(file);
  const std::string name = file.filename().string();
  const std::optional<ProductName> product = folders.recognise(name);
  // Held from the ledger check to the add, so two threads cannot both find the same file absent
  // and queue it twice.
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (folder && product && ledger_.contains(*folder, name)) return true;
  if (const std::string failure = outbox_.enqueue(folders, file); !failure.empty()) {
    // Said once per spell: while behind, the files wait for the look through the folders.
    if (!behind_) {
      report_(LogLevel::kError, FormatText("$HST:%s not queued for the archive: %s", file.c_str(), failure.c_str()));
    }
    // Never cleared here, only by catchUp. A file without a known folder or product name leaves
    // the flag as it was.
    behind_ = behind_ || (folder && product);
    return false;
  }
  // The ledger lies inside the outbox folder and is lost with it, so it is written again before
  // this file is added.
  if (outbox_.takeFoldersMadeAgain() > 0) {
    const bool listed = ledger_.rewrite();
    report_(LogLevel::kWarning,
            FormatText("$HST:%s/ was missing: made again with the files waiting%s", kOutboxFolder,
                       listed ? " and the list of files queued" : FormatText(", but %s cannot be written", kLedgerFile).c_str()));
  }
  ledger_.add(*folder, name, product->day);
  if (const std::string replaced = ledger_.takeReplacedWhileOpen(); !replaced.empty()) {
    report_(LogLevel::kWarning, FormatText("$HST:%s %s", kLedgerFile, replaced.c_str()));
  }
  ++queued;
  return true;
}

void ArchiveDelivery::catchUp() {
  const ProductFolders folders = this->folders();
  std::size_t queued = 0;
  bool complete = true;
  // Stops at the first failure to keep the order. With A, B and C found and B failing, A is in the
  // ledger while B and C wait; the next pass skips A without counting it and starts at B.
  for (const std::filesystem::path& file : FinishedProducts(folders, today_())) {
    if (!queueOnce(folders, file, queued)) {
      complete = false;
      break;
    }
  }
  // A scan that finds nothing counts as complete too.
  if (complete) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    behind_ = false;
  }
  if (queued > 0) {
    report_(LogLevel::kInfo,
            FormatText("$HST:%zu finished files found in the output folders and queued for the archive", queued));
  }
}

// Adds to the ledger without calling enqueue, so later scans take these files as already queued.
void ArchiveDelivery::noteExisting() {
  const ProductFolders folders = this->folders();
  std::lock_guard<std::mutex> lock(queueMutex_);
  for (const std::filesystem::path& file : FinishedProducts(folders, today_())) {
    const std::optional<ProductName> product = folders.recognise(file.filename().string());
    if (const std::optional<ProductFolder> folder = folders.folderOf(file); folder && product) {
      ledger_.add(*folder, file.filename().string(), product->day);
    }
  }
}
