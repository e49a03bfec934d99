#pragma once
// Draws the pictures beside the data on a thread of its own: for each FITS
// file the station has written, a quick-look PNG of the same name, and the
// day's picture of its instrument, updated in place; for each ended event
// of type II, III or IV, its own picture (event_picture.h) once the files
// around it are written. Drawing never runs on the main cycle; a picture
// that fails is reported once through `report` (a host message, which the
// host log hands to the station's thread) and the FITS file is only ever
// read. Between files the thread sleeps until the next file is queued.
//
// The marks (masked channels, the day's events) come from the burst finder
// through eventEnded() and channelsMasked(); without them the pictures are
// drawn as well, with no channel masked and no event boxed.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/log_level.h"
#include "base/worker_thread.h"
#include "products/daily_picture.h"
#include "products/event_picture.h"
#include "products/picture_marks.h"
#include "products/product_events.h"

class QuicklookWorker : public WorkerThread, public ProductEvents {
 public:
  using Report = HostReport;
  // How the pictures of a file are drawn, asked as it comes (the station's
  // [quicklook] and [rawpicture] settings); nothing = no pictures.
  using Style = std::function<std::optional<PictureStyle>()>;
  using Drawn = std::function<void(const std::filesystem::path&)>;

  // The most events a day's pictures box, and the most event pictures that
  // wait for their files; beyond them the oldest are let go.
  static constexpr std::size_t kMostMarkedEvents = 512;
  static constexpr std::size_t kMostWaitingEvents = 64;

  // Without `style` every file gets the observer's pictures. `drawn` hears
  // of every quick-look picture once it is written, on the worker's thread.
  explicit QuicklookWorker(Report report, Style style = {}, Drawn drawn = {});
  ~QuicklookWorker() override;

  // A FITS file has just been written and closed. Never blocks; the thread
  // starts with the first file. Called from the station's thread.
  void fitsFileWritten(const std::filesystem::path& fitsFile) override;
  // An event has ended: boxed in the pictures drawn from now on, and, of
  // type II, III or IV, drawn on its own after the first file written that
  // reaches EventPictureEndMs(event) (or at finish()). Never blocks; any thread.
  void eventEnded(const EventBox& event);
  // The channels found bad now (sweep positions), grey in the pictures drawn
  // from now on. Never blocks; any thread.
  void channelsMasked(std::vector<int> channels);
  // Draws the files and event pictures still queued, then ends the thread.
  void finish();

 protected:
  void Execute() override;

 private:
  struct File {
    std::filesystem::path path;
    PictureStyle style = PictureStyle::Observer;
  };

  std::optional<File> next();
  PictureMarks marks();
  void draw(const File& file);
  void updateDaily(const File& file, const SpectrogramFile& spectrogram, const PictureMarks& marks);
  // The event pictures whose files are written up to `writtenMs` (all, when none given).
  void drawEvents(std::optional<std::int64_t> writtenMs, PictureStyle style);

  Report report_;
  Style style_;
  Drawn drawn_;
  std::mutex mutex_;
  std::deque<File> queue_;
  std::deque<EventBox> events_;   // the latest ended events, boxed in the pictures
  std::deque<EventBox> waiting_;  // events whose own picture waits for their files
  std::vector<int> masked_;
  // Thread only:
  std::optional<DailyPicture> daily_;
  std::optional<EventPictures> eventPictures_;  // of the folder and instrument of the latest file
  PictureStyle latestStyle_ = PictureStyle::Observer;
  std::optional<CalendarDate> dayFullSaid_;  // the day whose full count of event pictures was said
};
