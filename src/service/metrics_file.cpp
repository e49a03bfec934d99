/*
 * Writes the station's figures as a text file of metrics in the Prometheus text format.
 * FormatMetrics builds the whole text through MetricsText, which puts the station label on every
 * sample and writes a family's HELP and TYPE lines ahead of its samples. Figures that are absent
 * are left out with their family rather than written as 0. MetricsFile decides when that text
 * replaces the file: update keeps the pace, write does the work at once.
 */
#include "service/metrics_file.h"

#include "base/format_text.h"
#include "base/small_file.h"
#include "base/version.h"

namespace {

// The value is escaped here, so callers pass it raw; escaping it beforehand would double the
// backslashes.
std::string Label(const char* name, std::string_view value) {
  return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

// A folder as its label names it: absolute and lexically normal, without a
// closing '/'. Relative names are taken from the working folder, as the
// writers take them; a name that cannot be made absolute stays as it is.
std::string AbsoluteFolder(const std::string& name) {
  std::error_code error;
  // The overload with an error code reports failure without throwing. An empty name becomes "."
  // and so the working folder: "/srv/station/." normalizes to "/srv/station/", and the closing '/'
  // is then removed.
  const std::filesystem::path absolute = std::filesystem::absolute(name.empty() ? "." : name, error);
  if (error) return name;
  std::string text = absolute.lexically_normal().string();
  // The length test keeps the root folder "/" from becoming an empty name.
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// The samples of one station: each carries its station label first.
class MetricsText {
 public:
  explicit MetricsText(std::string_view station) : station_(Label("station", station)) {}
  // The help text goes out unescaped, so it must hold no line break or backslash. Call this once
  // per name, before that name's samples.
  void family(const char* name, const char* type, const char* help) {
    text_ += FormatText("# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
  }
  void sample(const char* name, std::uint64_t value, const std::string& labels = {}) {
    text_ += FormatText("%s%s %llu\n", name, labelSet(labels).c_str(), static_cast<unsigned long long>(value));
  }
  void sample(const char* name, double value, const std::string& labels = {}) {
    // 17 significant digits let a reader get back exactly the same double, at the price of forms
    // such as 0.10000000000000001 for 0.1.
    text_ += FormatText("%s%s %.17g\n", name, labelSet(labels).c_str(), value);
  }
  void counter(const char* name, const char* help, std::uint64_t value) {
    family(name, "counter", help);
    sample(name, value);
  }
  void gauge(const char* name, const char* help, std::uint64_t value) {
    family(name, "gauge", help);
    sample(name, value);
  }
  void gauge(const char* name, const char* help, std::optional<double> value) {
    // Without a value not even the family is written, so a reader can tell an unknown figure from
    // a 0.
    if (!value) return;
    family(name, "gauge", help);
    sample(name, *value);
  }
  // One sample per folder that has the figure; no family when none has.
  void folderGauge(const char* name, const char* help, const std::vector<StationMetrics::Folder>& folders,
                   std::optional<std::uint64_t> StationMetrics::Folder::*figure) {
    // The family lines wait for the first folder that has the figure. Writing them before the loop
    // would leave a family without samples when no folder has it.
    bool first = true;
    for (const StationMetrics::Folder& folder : folders) {
      if (!(folder.*figure)) continue;
      if (first) family(name, "gauge", help);
      first = false;
      sample(name, *(folder.*figure), Label("folder", AbsoluteFolder(folder.name)) + "," + Label("role", folder.role));
    }
  }
  // 1 for each folder that takes the products of a missing one; no family when none does.
  void missingFolderGauge(const std::vector<StationMetrics::Folder>& folders) {
    constexpr const char* kName = "mervane_folder_missing";
    bool first = true;
    for (const StationMetrics::Folder& folder : folders) {
      if (folder.missing.empty()) continue;
      if (first) {
        family(kName, "gauge",
               "1 while the folder the station file names (configured) is missing and this folder takes its products.");
      }
      first = false;
      // The literal is a double on purpose: a plain 1 would fit both sample overloads equally well
      // and not compile. It is printed as "1".
      sample(kName, 1.0,
             Label("folder", AbsoluteFolder(folder.name)) + "," + Label("role", folder.role) + "," +
                 Label("configured", folder.missing));
    }
  }
  // Moves the text out, so this must be the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  // `labels`: further labels after the station's, comma-separated.
  std::string labelSet(const std::string& labels) const {
    return "{" + station_ + (labels.empty() ? "" : ",") + labels + "}";
  }

  std::string station_;
  std::string text_;
};

}  // namespace

// Works in one pass over the input, so the backslashes it adds are not escaped again: a"b becomes
// a\"b. An unescaped quote or line break would end the label early and spoil the line.
std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Samples of one family must stay together under a single pair of HELP and TYPE lines, so a new
// sample of an existing name belongs beside the others.
std::string FormatMetrics(const StationMetrics& m) {
  MetricsText t(m.station);
  t.family("mervane_build_info", "gauge", "Version of the station software, in the label.");
  t.sample("mervane_build_info", std::uint64_t{1}, Label("version", kVersionNumber));
  t.gauge("mervane_measurement_state",
          "Measurement state: 0 idle, 1 enabled, 2 starting, 3 new file, 4 measuring, 5 stopping, 6 waiting.",
          static_cast<std::uint64_t>(m.measurementState));
  t.gauge("mervane_receiver_connected", "1 while the receiver's port is open and the receiver answers, else 0.",
          std::uint64_t{m.receiverConnected});
  t.gauge("mervane_last_sample_timestamp_seconds", "Unix time of the last sample stored.", m.lastSampleTime);
  t.counter("mervane_sweeps_total", "Complete sweeps received.", m.sweeps);
  t.counter("mervane_samples_not_hex_total", "Sample groups that were not hexadecimal (stored as 0).",
            m.samplesNotHex);
  t.counter("mervane_fits_files_total", "FITS spectrogram files written.", m.fitsFiles);
  t.counter("mervane_fits_write_failures_total", "FITS spectrogram files that could not be written.",
            m.fitsFailures);
  t.gauge("mervane_last_fits_timestamp_seconds", "Unix time at which the last FITS file was written.",
          m.lastFitsTime);
  t.counter("mervane_data_loss_restarts_total", "Measurements stopped and restarted after lost data.",
            m.dataLossRestarts);
  t.counter("mervane_receiver_resets_total", "Restarts of the receiver seen in its stream.", m.receiverResets);
  t.counter("mervane_serial_line_losses_total", "Times the serial line hung up.", m.lineLosses);
  t.folderGauge("mervane_disk_free_bytes", "Bytes free for the station on the disk of each output folder.",
                m.folders, &StationMetrics::Folder::freeBytes);
  t.folderGauge("mervane_disk_size_bytes", "Size in bytes of the disk of each output folder.", m.folders,
                &StationMetrics::Folder::totalBytes);
  t.missingFolderGauge(m.folders);
  // Three samples share this family, so it is declared once by hand; three calls of counter would
  // repeat its HELP and TYPE lines.
  t.family("mervane_log_messages_total", "counter", "Host log messages by level.");
  t.sample("mervane_log_messages_total", m.logErrors, Label("level", "error"));
  t.sample("mervane_log_messages_total", m.logWarnings, Label("level", "warning"));
  t.sample("mervane_log_messages_total", m.logInfos, Label("level", "info"));
  if (m.uploadQueueFiles) t.gauge("mervane_upload_queue_files", "Files waiting to be uploaded.", *m.uploadQueueFiles);
  if (m.uploadQueueBytes) t.gauge("mervane_upload_queue_bytes", "Bytes waiting to be uploaded.", *m.uploadQueueBytes);
  t.gauge("mervane_upload_oldest_waiting_seconds", "Age of the oldest file waiting to be uploaded; 0 when none waits.",
          m.uploadOldestWaitingSeconds);
  if (m.uploadFailures) t.counter("mervane_upload_failures_total", "Uploads that failed.", *m.uploadFailures);
  // Tests whether the state is known, not what it is: an archive known to be unreachable is
  // written as 0.
  if (m.archiveReachable) {
    t.gauge("mervane_archive_reachable", "0 from a failed upload until the next one succeeds, else 1.",
            std::uint64_t{*m.archiveReachable});
  }
  t.gauge("mervane_last_upload_timestamp_seconds", "Unix time of the last successful upload.", m.lastUploadTime);
  // The explicit optional selects the overload that keeps fractions. A bare double would convert
  // to the std::uint64_t overload, which C++ prefers to a conversion to std::optional, and 12.75
  // would be written as 12.
  t.gauge("mervane_recorded_seconds_today", "Seconds of the UTC day recorded with data.",
          std::optional<double>(m.recordedSecondsToday));
  t.gauge("mervane_wanted_seconds_today", "Seconds of the UTC day in which a measurement was wanted.",
          std::optional<double>(m.wantedSecondsToday));
  t.gauge("mervane_gaps_today", "Gaps of the UTC day: a measurement wanted, but no data stored.", m.gapsToday);
  t.gauge("mervane_longest_gap_seconds_today", "The longest gap of the UTC day.",
          std::optional<double>(m.longestGapSecondsToday));
  t.gauge("mervane_sweeps_stored_today", "Sweeps stored in the UTC day.", m.sweepsStoredToday);
  t.gauge("mervane_sweeps_expected_today",
          "Sweeps the UTC day's wanted time holds at the program's sweep rate.", m.sweepsExpectedToday);
  if (m.clockSynchronized) {
    t.gauge("mervane_clock_synchronized",
            "1 while the kernel holds the PC clock synchronized to a time source, else 0.",
            std::uint64_t{*m.clockSynchronized});
  }
  t.gauge("mervane_clock_max_error_seconds", "The kernel's bound on the error of the PC clock.",
          m.clockMaxErrorSeconds);
  t.gauge("mervane_clock_estimated_error_seconds", "The kernel's estimate of the error of the PC clock.",
          m.clockEstimatedErrorSeconds);
  t.gauge("mervane_serial_latency_timer_seconds",
          "How long the receiver port's USB-serial adapter holds received bytes (its latency_timer).",
          m.serialLatencyTimerSeconds);
  return t.take();
}

void MetricsFile::setPath(std::filesystem::path path) {
  // Setting the same path again keeps the pace. A new path forgets the last writing, so the next
  // update writes there without waiting.
  if (path == path_) return;
  path_ = std::move(path);
  lastWrite_.reset();
}

bool MetricsFile::write(const StationMetrics& metrics) {
  // The temporary name does not end in ".prom", so a collector never reads it half-written.
  return !path_.empty() && ReplaceFileWhole(path_, FormatMetrics(metrics));
}

// Empty result: nothing was due or no path is set. Otherwise it tells whether the writing
// succeeded, so a caller can tell a failure from a skipped turn.
std::optional<bool> MetricsFile::update(TimePoint now, const StationMetrics& metrics) {
  if (path_.empty()) return std::nullopt;
  if (lastWrite_ && now - *lastWrite_ < kPeriod) return std::nullopt;
  // Set before the writing, so after a failure the next attempt also waits for kPeriod instead of
  // coming at each call.
  lastWrite_ = now;
  return write(metrics);
}
