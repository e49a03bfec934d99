/*
 * Walks the text line by line and turns each sample line into a name, labels and a finite value,
 * which then go by name into the matching field of one StationMetrics. A line that fails at any
 * step is dropped alone and the walk goes on. Folder lines meet in a shared entry found by folder
 * and role, and a set of series already taken lets the first accepted line win. The result counts
 * only if a measurement state was among the accepted lines.
 */
#include "service/metrics_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// One sample line: name{labels} value [timestamp].
struct Sample {
  // A view into the text given to ReadMetrics, so a Sample must not outlive that text; the labels
  // are copies because their escapes are undone.
  std::string_view name;
  Labels labels;
  double value = 0;

  // A missing label and an empty one both give an empty string; of a repeated key the first
  // counts.
  std::string label(std::string_view key) const {
    for (const auto& [k, v] : labels) {
      if (k == key) return v;
    }
    return {};
  }
};

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

// `key="value",...}` after the '{', escapes undone; false when malformed.
bool ReadLabels(std::string_view& text, Labels& labels) {
  // Consumes `text` as it goes: on success it starts just after the '}', on failure it and
  // `labels` are left half done, so the caller must drop the sample.
  while (true) {
    if (text.starts_with('}')) {
      text.remove_prefix(1);
      return true;
    }
    std::size_t end = 0;
    while (end < text.size() && IsNameCharacter(text[end])) ++end;
    // At the end of the text the substr is empty rather than out of range, so a key cut off there
    // is refused as well.
    if (end == 0 || text.substr(end, 2) != "=\"") return false;
    std::string key(text.substr(0, end)), value;
    text.remove_prefix(end + 2);
    while (true) {
      if (text.empty()) return false;
      const char c = text.front();
      text.remove_prefix(1);
      if (c == '"') break;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (text.empty()) return false;
      const char escaped = text.front();
      text.remove_prefix(1);
      // Only n changes its meaning; a backslash, a quote or any other character after the
      // backslash stands for itself.
      value += escaped == 'n' ? '\n' : escaped;
    }
    labels.emplace_back(std::move(key), std::move(value));
    // The comma is skipped if present, so a trailing one before the '}' passes, as in
    // {role="data",}.
    if (text.starts_with(',')) text.remove_prefix(1);
  }
}

std::optional<Sample> ReadSample(std::string_view line) {
  Sample sample;
  std::size_t end = 0;
  while (end < line.size() && IsNameCharacter(line[end])) ++end;
  if (end == 0) return std::nullopt;
  sample.name = line.substr(0, end);
  line.remove_prefix(end);
  if (line.starts_with('{')) {
    line.remove_prefix(1);
    if (!ReadLabels(line, sample.labels)) return std::nullopt;
  }
  if (!line.starts_with(' ')) return std::nullopt;
  line.remove_prefix(1);
  // The value ends at the next space, so a timestamp after it is ignored: "x 5 1700" gives 5. With
  // two spaces before the value this is empty and the parse below fails.
  const std::string_view value = line.substr(0, line.find(' '));
  const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), sample.value);
  // Checking `stop` refuses trailing characters such as "5x"; the finite check is needed because
  // from_chars also reads "inf" and "nan".
  if (error != std::errc() || stop != value.data() + value.size() || !std::isfinite(sample.value)) {
    return std::nullopt;
  }
  return sample;
}

// A count: a whole number from 0 to 2^53, where a double is still exact.
std::optional<std::uint64_t> Count(double value) {
  // The range is checked before the cast, since converting a double that does not fit the integer
  // type is undefined. 2.5 fails the floor comparison.
  if (value < 0 || value > 9007199254740992.0 || value != std::floor(value)) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// A value that is no count leaves a plain field as it was, while the overload for optional fields
// empties it.
void SetCount(std::uint64_t& field, double value) {
  if (const auto count = Count(value)) field = *count;
}

void SetCount(std::optional<std::uint64_t>& field, double value) { field = Count(value); }

// Finds the entry by folder and role together, so one folder used for two roles has two entries,
// or adds it. Null when the list is full, which bounds what a long text can make it hold. The
// pointer holds only until the next entry is added.
StationMetrics::Folder* FolderOf(StationMetrics& metrics, const Sample& sample) {
  const std::string name = sample.label("folder");
  const std::string role = sample.label("role");
  for (StationMetrics::Folder& folder : metrics.folders) {
    if (folder.name == name && folder.role == role) return &folder;
  }
  if (metrics.folders.size() >= kMaxMetricsFolders) return nullptr;
  return &metrics.folders.emplace_back(StationMetrics::Folder{name, role, {}, {}, {}});
}

// Takes one sample into `metrics`; false when it holds no figure of ours.
bool Take(const Sample& s, StationMetrics& metrics) {
  // Figures without a branch below, such as sweeps or logErrors, keep their defaults. Where a
  // branch also tests the value, a negative one falls through to the final else and is refused
  // like an unknown name.
  const std::string_view n = s.name;
  if (n == "mervane_measurement_state") {
    // Bounds the value before the cast to int. Numbers above the known states, such as 7, are kept
    // and not refused.
    if (s.value < 0 || s.value > 255 || s.value != std::floor(s.value)) return false;
    metrics.measurementState = static_cast<int>(s.value);
  } else if (n == "mervane_receiver_connected") {
    metrics.receiverConnected = s.value == 1;
  } else if (n == "mervane_last_sample_timestamp_seconds") {
    metrics.lastSampleTime = s.value;
  } else if (n == "mervane_fits_files_total") {
    SetCount(metrics.fitsFiles, s.value);
  } else if (n == "mervane_fits_write_failures_total") {
    SetCount(metrics.fitsFailures, s.value);
  } else if (n == "mervane_last_fits_timestamp_seconds") {
    metrics.lastFitsTime = s.value;
  } else if (n == "mervane_disk_free_bytes" || n == "mervane_disk_size_bytes") {
    // Free and total space come on separate lines, in either order; whichever is first creates the
    // entry and the other completes it.
    StationMetrics::Folder* folder = FolderOf(metrics, s);
    if (folder == nullptr) return false;
    (n == "mervane_disk_free_bytes" ? folder->freeBytes : folder->totalBytes) = Count(s.value);
  } else if (n == "mervane_folder_missing") {
    StationMetrics::Folder* folder = FolderOf(metrics, s);
    if (folder == nullptr || s.value != 1) return false;
    const std::string configured = s.label("configured");
    // An empty `missing` means that no folder is missing, so a line without the configured name
    // needs a placeholder to keep the fact.
    folder->missing = configured.empty() ? "?" : configured;
  } else if (n == "mervane_upload_queue_files") {
    SetCount(metrics.uploadQueueFiles, s.value);
  } else if (n == "mervane_upload_queue_bytes") {
    SetCount(metrics.uploadQueueBytes, s.value);
  } else if (n == "mervane_upload_oldest_waiting_seconds") {
    metrics.uploadOldestWaitingSeconds = s.value;
  } else if (n == "mervane_archive_reachable") {
    metrics.archiveReachable = s.value == 1;
  } else if (n == "mervane_last_upload_timestamp_seconds") {
    metrics.lastUploadTime = s.value;
  } else if (n == "mervane_clock_synchronized") {
    metrics.clockSynchronized = s.value == 1;
  } else if (n == "mervane_clock_max_error_seconds" && s.value >= 0) {
    metrics.clockMaxErrorSeconds = s.value;
  } else if (n == "mervane_serial_latency_timer_seconds" && s.value >= 0) {
    metrics.serialLatencyTimerSeconds = s.value;
  } else if (n == "mervane_recorded_seconds_today" && s.value >= 0) {
    metrics.recordedSecondsToday = s.value;
  } else if (n == "mervane_wanted_seconds_today" && s.value >= 0) {
    metrics.wantedSecondsToday = s.value;
  } else if (n == "mervane_gaps_today") {
    if (const auto count = Count(s.value)) metrics.gapsToday = *count;
  } else if (n == "mervane_longest_gap_seconds_today" && s.value >= 0) {
    metrics.longestGapSecondsToday = s.value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<StationMetrics> ReadMetrics(std::string_view text) {
  StationMetrics metrics;
  bool stateFound = false;
  std::set<std::string> seen;  // series taken, by name and folder
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line feed; then the whole rest is taken and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::optional<Sample> sample = ReadSample(line);
    if (!sample || !sample->name.starts_with("mervane_")) continue;
    // Only name, folder and role tell series apart. The station label does not, so a second
    // station's line for the same figure counts as a repeat.
    std::string series =
        std::string(sample->name) + "\n" + sample->label("folder") + "\n" + sample->label("role");
    if (seen.contains(series)) continue;
    if (!Take(*sample, metrics)) continue;
    // Marked only after Take accepted the line, so a refused one does not block a later good one:
    // a measurement state of 2.5 followed by 4 gives 4.
    seen.insert(std::move(series));
    // The station comes from the first accepted line whose label is not empty.
    if (metrics.station.empty()) metrics.station = sample->label("station");
    stateFound = stateFound || sample->name == "mervane_measurement_state";
  }
  if (!stateFound) return std::nullopt;
  return metrics;
}
