#pragma once
// The status page of a running station: owns the status server, turns each
// report of the station into the snapshot the server serves, and keeps the
// names of the pictures the station has written, which alone may be fetched.
//
// A program's entry makes one before its station (it must outlive the
// station's listeners), calls start() once the station is constructed and
// stop() when the station has closed; all on the station's thread.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "products/product_events.h"
#include "station/station.h"
#include "station/station_report.h"
#include "web/station_snapshot.h"
#include "web/status_server.h"

// The pictures drawn beside the FITS files, as they appear on disk: each
// FITS file written names its quick-look picture and its day's picture,
// which are listed once they exist (a worker draws them a moment later,
// and not at all with [quicklook]=0). Oldest first; bounded.
class PicturesWritten {
 public:
  static constexpr std::size_t kListed = 200;  // two days of 15-minute files, with their daily pictures
  static constexpr std::size_t kAwaited = 16;  // pictures not drawn yet

  void fitsFileWritten(const std::filesystem::path& fitsFile);
  // Lists the awaited pictures that now exist in one of `folders`.
  void look(const ProductFolders& folders);
  const std::deque<StationSnapshot::Picture>& listed() const { return listed_; }

 private:
  void await(std::filesystem::path picture);

  std::deque<std::filesystem::path> awaited_;
  std::deque<StationSnapshot::Picture> listed_;
};

// The FITS files the station wrote, newest first, with their dates; bounded
// to a day's worth.
class DataFilesWritten {
 public:
  struct File {
    std::string name;
    CalendarDate date;
  };
  void fitsFileWritten(const std::filesystem::path& fitsFile);
  const std::deque<File>& newestFirst() const { return files_; }

 private:
  std::deque<File> files_;
};

// The snapshot the status page shows of `report`, with `pictures` to fetch
// and the `files` of the report's day. Folder paths are made absolute against
// the working (station) folder.
StationSnapshot SnapshotOf(const StationReport& report, const std::deque<StationSnapshot::Picture>& pictures,
                           const std::deque<DataFilesWritten::File>& files);

class StatusPublisher : public StationReportListener, public ProductEvents {
 public:
  StatusPublisher() = default;
  ~StatusPublisher() override;
  StatusPublisher(const StatusPublisher&) = delete;
  StatusPublisher& operator=(const StatusPublisher&) = delete;

  // With [httpport] set in `station`'s settings: starts the server, says
  // its start line (its address, or why it could not start) in the host
  // log, and listens to the station's reports and products from now on.
  // Without the setting nothing runs and nothing is said.
  void start(Station& station);
  // Ends the server's threads; connections still served are cut.
  void stop();

  void stationReported(const StationReport& report) override;
  void fitsFileWritten(const std::filesystem::path& fitsFile) override {
    pictures_.fitsFileWritten(fitsFile);
    files_.fitsFileWritten(fitsFile);
  }

 private:
  std::unique_ptr<StatusServer> server_;
  PicturesWritten pictures_;
  DataFilesWritten files_;
};
