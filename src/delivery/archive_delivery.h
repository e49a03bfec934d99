#pragma once
// Delivery of the finished data products to the archive named by
// [uploadurl]: each product the station reports complete is queued in the
// persistent outbox of the station folder, and the archive uploader's thread
// sends what waits there.
//
// Nothing finished is left out: when an entry cannot be written (a full
// disk), the delivery falls behind and stops queuing product by product.
// From then on, with every product the station reports on its own thread,
// and at every start, it looks through the output folders for the finished
// products of today and yesterday (FinishedProducts) and queues, oldest
// first, those its ledger does not hold; once every one is queued it is no
// longer behind. The ledger ("upload-outbox/queued.list") holds what was
// queued in those two days, so nothing is queued (or sent) twice. A station
// without a ledger (its first start with one) notes what its folders hold
// without queuing it.
//
// Set up once, at start-up, on the station's thread. The product events run
// on the station's thread, pictureDrawn on the picture worker's; the
// uploader has a thread of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_level.h"
#include "config/settings_snapshot.h"
#include "products/archive_uploader.h"
#include "products/upload_ledger.h"
#include "products/upload_outbox.h"
#include "products/product_events.h"

// Why the station would not use `url` ([uploadurl]) and what becomes of the
// files, without the "$HST:" prefix; empty for a usable URL (or none).
std::string UploadUrlRefusal(const std::string& url);

class ArchiveDelivery : public ProductEvents {
 public:
  using Report = HostReport;
  // The station's day, yyyymmdd; asked on the station's thread.
  using Today = std::function<std::uint32_t()>;
  static constexpr char kOutboxFolder[] = "upload-outbox";
  static constexpr char kLedgerFile[] = "upload-outbox/queued.list";

  // Opens the outbox (naming each entry it drops), looks through the output
  // folders and, for a usable URL, starts the uploader. With a refused URL
  // the files are queued all the same, to go once the setting is mended and
  // the station started again. The working folder is the station folder;
  // `settings` outlives the delivery.
  ArchiveDelivery(const SettingsSnapshot& settings, Today today, Report report, Report alert);
  ~ArchiveDelivery() override;

  void fitsFileWritten(const std::filesystem::path& file) override { productFinished(file); }
  void overviewFilesClosed(const std::filesystem::path& prn, const std::filesystem::path& csv) override;
  void lightcurveDayComplete(const std::vector<std::filesystem::path>& files) override;
  void eventListDayComplete(const std::filesystem::path& file) override { productFinished(file); }
  // A quick-look picture beside a FITS file, or an event's picture, has been written. Any thread.
  void pictureDrawn(const std::filesystem::path& picture);

  // Files waiting, bytes waiting, oldest waiting age, failures, last success. Any thread.
  UploadStats stats() const { return uploader_.stats(); }
  // Ends the uploader; a transfer in progress is cut short and its file stays queued.
  void stop() { uploader_.stop(); }

 private:
  ProductFolders folders() const;
  void productFinished(const std::filesystem::path& file);
  // Queues `file` unless the ledger holds it; false when its entry could not
  // be written, which puts the delivery behind. Takes queueMutex_.
  bool queueOnce(const ProductFolders& folders, const std::filesystem::path& file, std::size_t& queued);
  // Queues what the ledger lacks of the finished products in the folders.
  void catchUp();
  void noteExisting();

  const SettingsSnapshot& settings_;
  const std::filesystem::path stationFolder_;
  const Today today_;
  const Report report_;
  UploadOutbox outbox_;
  std::mutex queueMutex_;  // ledger_ and behind_: the station's and the picture worker's threads
  UploadLedger ledger_;
  bool behind_ = false;
  ArchiveUploader uploader_;
};
