#pragma once
// The station's figures in the Prometheus text format, in a file that a
// metrics collector (such as a node exporter's textfile collector) reads.
//
// The file is replaced whole: written under a temporary name in the same
// folder, flushed to disk and renamed over the old one, so a reader sees the
// old file or the new one, never a part. Only counts, states and folder
// names go in; nothing from the station file that could be a secret.
//
// Every series carries the label station="<instrument>", so that one
// collector can serve the files of several stations on one machine, and
// folders are named by their absolute paths, which tell two stations'
// "data/" folders apart.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct StationMetrics {
  std::string station;       // the instrument's name: the station label of every series
  int measurementState = 0;  // 0 idle ... 4 measuring ... 6 waiting
  bool receiverConnected = false;
  std::uint64_t sweeps = 0;            // complete sweeps received since start
  std::uint64_t samplesNotHex = 0;     // sample groups that were not hexadecimal
  std::uint64_t fitsFiles = 0;         // FITS files written since start
  std::uint64_t fitsFailures = 0;      // FITS files that could not be written
  std::optional<double> lastFitsTime;  // Unix time of the last FITS file written
  std::uint64_t dataLossRestarts = 0;  // measurements stopped and restarted after lost data
  std::uint64_t receiverResets = 0;    // receiver restarts seen in its stream
  std::uint64_t lineLosses = 0;        // serial line hang-ups
  std::optional<double> lastSampleTime;  // Unix time of the last sample stored; nothing before the first
  struct Folder {
    std::string name;  // as configured, e.g. "data/", from the working (station) folder; empty = that folder
    std::string role;  // "data", "log", "lightcurve", "overview"
    std::optional<std::uint64_t> freeBytes;
    std::optional<std::uint64_t> totalBytes;
    // The folder the station file names when it is missing, so that the
    // products go to this one (the station folder) instead; empty: none.
    // In the file as the gauge mervane_folder_missing.
    std::string missing;
  };
  std::vector<Folder> folders;
  std::uint64_t logErrors = 0, logWarnings = 0, logInfos = 0;
  // Uploads, for a station that sends its files on: nothing when it does not.
  std::optional<std::uint64_t> uploadQueueFiles;
  std::optional<std::uint64_t> uploadQueueBytes;
  std::optional<double> uploadOldestWaitingSeconds;  // 0 when nothing waits
  std::optional<std::uint64_t> uploadFailures;
  std::optional<bool> archiveReachable;
  std::optional<double> lastUploadTime;
  // The PC clock, as the kernel keeps it; nothing when it could not be asked.
  std::optional<bool> clockSynchronized;
  std::optional<double> clockMaxErrorSeconds;
  std::optional<double> clockEstimatedErrorSeconds;
  std::optional<double> serialLatencyTimerSeconds;  // of the port's USB-serial adapter; nothing: it has none
  // The UTC day so far.
  double recordedSecondsToday = 0;  // with data
  double wantedSecondsToday = 0;    // a measurement was wanted
  std::uint64_t gapsToday = 0;
  double longestGapSecondsToday = 0;
  std::uint64_t sweepsStoredToday = 0;
  std::uint64_t sweepsExpectedToday = 0;
};

// The text of the file: HELP and TYPE before each family, label values escaped.
std::string FormatMetrics(const StationMetrics& metrics);

// A label value in the text format: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

class MetricsFile {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kPeriod{5};

  // `path` empty: no file is ever written.
  explicit MetricsFile(std::filesystem::path path = {}) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // A new path (the setting is re-read while the station runs); the next
  // update writes there at once.
  void setPath(std::filesystem::path path);

  // Replaces the file now; false (and the old file left as it was) when it
  // could not be written.
  bool write(const StationMetrics& metrics);
  // Replaces the file when kPeriod has passed since the last write, or at
  // the first call; for the main cycle. Whether the file was written, or
  // nothing when no write was due.
  std::optional<bool> update(TimePoint now, const StationMetrics& metrics);

 private:
  std::filesystem::path path_;
  std::optional<TimePoint> lastWrite_;
};
