#pragma once
// Delivery of the finished data products to the archive named by
// [uploadurl]: each product the station reports complete is queued in the
// persistent outbox of the station folder, and the archive uploader's thread
// sends what waits there. Set up once, at start-up; runs on the station's
// thread except for the uploader's own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/station_config.h"
#include "products/archive_uploader.h"
#include "products/upload_outbox.h"
#include "station/product_events.h"

// Why the station would not use `url` ([uploadurl]) and what becomes of the
// files, without the "$HST:" prefix; empty for a usable URL (or none).
std::string UploadUrlRefusal(const std::string& url);

class ArchiveDelivery : public ProductEvents {
 public:
  using Report = std::function<void(std::string_view)>;
  static constexpr char kOutboxFolder[] = "upload-outbox";

  // Opens the outbox (saying which of its entries cannot be read) and, for a
  // usable URL, starts the uploader. With a refused URL the files are queued
  // all the same, to go once the setting is mended and the station started again.
  ArchiveDelivery(const StationConfig& config, Report report, Report alert);
  ~ArchiveDelivery() override;

  void fitsFileWritten(const std::filesystem::path& file) override { enqueue(file); }
  void overviewFilesClosed(const std::filesystem::path& prn, const std::filesystem::path& csv) override;
  void lightcurveDayComplete(const std::vector<std::filesystem::path>& files) override;
  // A quick-look picture beside a FITS file has been written. Any thread.
  void pictureDrawn(const std::filesystem::path& picture) { enqueue(picture); }

  // Files waiting, bytes waiting, oldest waiting age, failures, last success. Any thread.
  UploadStats stats() const { return uploader_.stats(); }
  // Ends the uploader; a transfer in progress is cut short and its file stays queued.
  void stop() { uploader_.stop(); }

 private:
  void enqueue(const std::filesystem::path& file);

  Report report_;
  UploadOutbox outbox_;
  ArchiveUploader uploader_;
};
