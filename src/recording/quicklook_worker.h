#pragma once
// Draws the pictures beside the data on a thread of its own: for each FITS
// file the station has written, a quick-look PNG of the same name, and the
// day's picture of its instrument, updated in place. Drawing never runs on
// the main cycle; a picture that fails is reported once through `report`
// (a host message, which the host log hands to the station's thread) and
// the FITS file is only ever read. Between files the thread sleeps until
// the next file is queued.
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/log_level.h"
#include "base/worker_thread.h"
#include "products/daily_picture.h"
#include "products/product_events.h"

class QuicklookWorker : public WorkerThread, public ProductEvents {
 public:
  using Report = HostReport;

  using Drawn = std::function<void(const std::filesystem::path&)>;
  // `wanted` tells, as each file comes, whether pictures are to be drawn
  // (the station's [quicklook] setting); without it every file gets them.
  // `drawn` hears of every quick-look picture once it is written, on the
  // worker's thread.
  explicit QuicklookWorker(Report report, std::function<bool()> wanted = {}, Drawn drawn = {});
  ~QuicklookWorker() override;

  // A FITS file has just been written and closed. Never blocks; the thread
  // starts with the first file. Called from the station's thread.
  void fitsFileWritten(const std::filesystem::path& fitsFile) override;
  // Draws the files still queued, then ends the thread.
  void finish();

 protected:
  void Execute() override;

 private:
  std::optional<std::filesystem::path> next();
  void draw(const std::filesystem::path& fitsFile);
  void updateDaily(const std::filesystem::path& fitsFile, const SpectrogramFile& file);

  Report report_;
  std::function<bool()> wanted_;
  Drawn drawn_;
  std::mutex mutex_;
  std::deque<std::filesystem::path> queue_;
  std::optional<DailyPicture> daily_;  // thread only
};
