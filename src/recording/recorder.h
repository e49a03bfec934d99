#pragma once
// The recorder: turns what acquisition reports into the station's data
// products on disk. It owns the FITS writer (and with it the day's file
// count), the count of FITS files written and failed since the start, the light-curve file and the paths of the day's light-curve files,
// the files of the spectral overview in progress, the output folders of the station file as last checked, and the listeners
// to the finished products.
//
// In: what acquisition measured, as its MeasurementSink (a complete file's
// samples, a due light-curve row, an overview's start, rows and end), the
// day's rollover, and the station file's periodic read (the folder check).
// Out: the finished products to the product listeners; host-log lines and
// message boxes through the services; the rest to RecorderEvents.
//
// Everything runs on the station thread; the recorder reads the station's
// clock snapshot as the station last took it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/log_level.h"
#include "config/frequency_program.h"
#include "config/settings_snapshot.h"
#include "products/fits_writer.h"
#include "products/lightcurve_file.h"
#include "products/measured_values.h"
#include "products/overview_files.h"
#include "products/product_events.h"

// The FITS files since the start, for the metrics file.
struct FitsCounts {
  std::uint64_t written = 0;
  std::uint64_t failed = 0;
  // Milliseconds since 1970 (the clock snapshot) of the last one written; none yet.
  std::optional<std::int64_t> lastWrittenEpochMilliseconds;
};

// What the recorder tells the station, on the station thread.
class RecorderEvents {
 public:
  virtual ~RecorderEvents() = default;
  // A FITS file was written, or its write failed (report.status != 0).
  virtual void fitsFileAttempted(const FitsReport& report) = 0;
  // The host log's folder is there again after it was reported missing.
  virtual void logFolderReturned() = 0;
};

// What the recorder is given by the station.
struct RecorderServices {
  SettingsSnapshot& settings;  // read for every product; the folder check writes the folders it finds missing
  const ClockSnapshot& clock;  // the station's snapshot of the present cycle
  HostReport hostMessage;
  std::function<void(LogLevel level, std::string_view text, std::string_view caption, std::string_view detail)> showBox;
};

class Recorder : public MeasurementSink {
 public:
  Recorder(RecorderServices services, RecorderEvents& events);

  // `listener` hears of every finished data product from now on; not owned,
  // it outlives the recorder or is never removed.
  void addProductListener(ProductEvents& listener) { productListeners_.push_back(&listener); }

  // What acquisition measured.
  // A file is complete: written (with FITS files enabled) from `file` when it
  // holds a whole sweep; none means the spectrogram buffer could not hold it.
  void fileComplete(const std::optional<FileSamples>& file) override;
  // One row into the day's light-curve file of its kind.
  void lightcurveRowClosed(const LightcurveRowDue& row) override;
  // The overview's files: opened at its start (named with `focusCode`), a
  // row for each step, closed and told to the product listeners at its end.
  void overviewStarted(std::uint32_t focusCode) override;
  void overviewStep(const OverviewStep& step) override;
  void overviewEnded() override;

  // The day rolled over: the file count starts again, the next light-curve
  // row starts its file with a header, and the past day's light-curve files
  // go to the product listeners.
  void dayRolledOver();
  // The station file was read: a missing output folder is emptied in the
  // settings (its files go to the working folder) and boxed once; one that
  // came back is logged.
  void checkFolders();

  // The output folders the station file names that are missing, so that
  // their products go to the working folder: role ("data", "log",
  // "lightcurve", "overview") and the folder as configured.
  std::vector<std::pair<std::string, std::string>> missingFolders() const;

  unsigned fitsFilesToday() const { return fits_.fileCounter(); }
  const FitsCounts& fitsCounts() const { return fitsCounts_; }

 private:
  // The folders of the station file that are checked, in the order they are checked.
  enum class Folder { Log, Data, Lightcurve, Overview, Count };
  // One folder as the station file names it, and whether it was found
  // missing (reported once until it is back or named differently).
  struct WatchedFolder {
    FixedText<120> StationConfig::*setting;
    const char* caption;                 // of its message box
    std::optional<std::string> missing;  // the configured text last reported missing
  };
  const StationConfig& settings() const { return services_.settings.settings(); }
  WatchedFolder& watched(Folder folder) { return watched_[static_cast<std::size_t>(folder)]; }
  // Called before a product is written: a folder that has come back since
  // the last check takes the product. True when the configured folder is
  // still missing, so the product goes to the working folder instead.
  bool folderMissing(Folder folder);
  void folderReturned(WatchedFolder& folder);
  void writeFitsFile(const FileSamples& file);
  void countFitsFile(bool written);
  template <typename... Args>
  void tellProductListeners(void (ProductEvents::*event)(Args...), const auto&... args) {
    for (ProductEvents* listener : productListeners_) (listener->*event)(args...);
  }

  RecorderServices services_;
  RecorderEvents& events_;
  std::vector<ProductEvents*> productListeners_;
  WatchedFolder watched_[static_cast<std::size_t>(Folder::Count)];

  FitsWriter fits_;
  FitsCounts fitsCounts_;
  bool unwritableFileReported_ = false;  // since the last file that could be written

  LightcurveFile lightcurveFile_;
  // The light-curve files written to, with the day (yyyymmdd) their rows came from.
  std::vector<std::pair<std::filesystem::path, std::uint32_t>> lightcurvePaths_;

  OverviewFiles overviewFiles_;
  std::vector<std::filesystem::path> overviewPaths_;  // of the overview in progress: .prn, .csv
};
