/*
 * Makes one event list out of many FITS files in two passes. The first has SweepsOf check and
 * convert each file and keeps just its path and first sweep time; the second reads the files again
 * in time order and feeds their columns, as byte sweeps, to a single BurstDetector. Events the
 * detector hands back are appended to the result's text. A file that fails in either pass adds a
 * problem and the run goes on.
 */
#include "events/fits_events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "config/frequency_program.h"
#include "detector/burst_detector.h"
#include "detector/event_list.h"
#include "detector/utc_time.h"
#include "products/spectrogram_file.h"

namespace {

constexpr double kMaxSweepsPerSecond = 1000;  // far beyond what the line carries

struct Sweeps {
  std::vector<float> frequenciesMHz;  // per sweep position; 0 at housekeeping positions
  std::vector<std::int64_t> startMs;  // per column
  double sweepsPerSecond = 0;
  std::string instrument, program;
};

// The file's sweeps in the station's terms, or why they cannot be had.
std::optional<Sweeps> SweepsOf(const SpectrogramFile& f, std::string& why) {
  // The comma operator sets the reason, then yields the empty result.
  if (!f.stationFormat || !f.bytePixels) return why = "not a spectrogram of this station's format", std::nullopt;
  if (f.timeAxis != TimeAxis::Clock || !f.date) return why = "no date and time of its sweeps", std::nullopt;
  if (f.frequencyAxis != FrequencyAxis::MHz) return why = "no table of channel frequencies", std::nullopt;
  const int channels = f.rows + f.housekeepingRows;
  if (channels > FrequencyProgram::kMaxChannels) return why = "more channels than a program has", std::nullopt;
  Sweeps s;
  s.instrument = f.instrument;
  s.program = f.frequencyFile;
  // Rows run opposite to sweep positions, and housekeeping comes first in a sweep. With 200 rows
  // and 2 housekeeping rows, row 0 goes to position 201 and row 199 to position 2, while positions
  // 0 and 1 keep this zero.
  s.frequenciesMHz.assign(static_cast<std::size_t>(channels), 0.0f);
  for (int r = 0; r < f.rows; ++r) {
    const double mhz = f.frequencies[static_cast<std::size_t>(r)];
    if (!std::isfinite(mhz)) return why = "a channel frequency that is no number", std::nullopt;
    s.frequenciesMHz[static_cast<std::size_t>(channels - 1 - r)] = static_cast<float>(mhz);
  }
  // The negated test refuses a NaN step too. A step of 0.25 s gives 4 sweeps per second.
  if (!(f.timeStep > 0) || 1.0 / f.timeStep > kMaxSweepsPerSecond) return why = "no time step", std::nullopt;
  s.sweepsPerSecond = 1.0 / f.timeStep;
  const std::int64_t midnight = EpochMsOfDate(f.date->year, f.date->month, f.date->day);
  for (const double seconds : f.times) {
    // Times count from midnight of the file's date and may pass the next one: 86410 s is ten
    // seconds into the following day.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 2 * 86400.0) {
      return why = "a sweep time outside its day", std::nullopt;
    }
    s.startMs.push_back(midnight + std::llround(seconds * 1000));
  }
  // Equal neighbours pass. This order makes the front element the earliest time, which the sorting
  // of the files relies on.
  if (!std::is_sorted(s.startMs.begin(), s.startMs.end())) return why = "sweep times out of order", std::nullopt;
  return s;
}

struct FileStart {
  std::filesystem::path path;
  std::int64_t firstMs;
};

class EventListOutput {
 public:
  explicit EventListOutput(std::string& text) : text_(text) {}
  void add(const std::vector<BurstEvent>& events, const BurstDetector& detector, const std::string& station) {
    for (const BurstEvent& e : events) {
      text_ += writer_.linesFor(e, {station, 0, 0, 0, detector.program(), detector.maskedChannels(),
                                    detector.channels()});
    }
  }

 private:
  std::string& text_;
  EventListWriter writer_;
};

}  // namespace

FitsEventsRun EventsOfFitsFiles(const std::vector<std::filesystem::path>& files) {
  FitsEventsRun run;
  // First the order: a file's sweeps are only held while it is run.
  std::vector<FileStart> starts;
  for (const std::filesystem::path& path : files) {
    const SpectrogramRead read = ReadSpectrogramFile(path);
    std::string why;
    if (!read.file) {
      run.problems.push_back(read.error);
    } else if (const auto sweeps = SweepsOf(*read.file, why); !sweeps) {
      run.problems.push_back(path.string() + ": " + why);
    } else {
      starts.push_back({path, sweeps->startMs.front()});
    }
  }
  // Files with the same first time stay in the order they were named.
  std::stable_sort(starts.begin(), starts.end(),
                   [](const FileStart& a, const FileStart& b) { return a.firstMs < b.firstMs; });

  BurstDetector detector;
  EventListOutput output(run.eventList);
  std::optional<Sweeps> program;  // the sweeps of the file whose program is in force
  std::string station;
  std::vector<std::uint8_t> sweep;
  for (const FileStart& start : starts) {
    // The file may have changed since the first pass, so it is checked again in full.
    const SpectrogramRead read = ReadSpectrogramFile(start.path);
    std::string why;
    std::optional<Sweeps> sweeps = read.file ? SweepsOf(*read.file, why) : std::nullopt;
    if (!sweeps) {
      run.problems.push_back(read.file ? start.path.string() + ": " + why : read.error);
      continue;
    }
    // The earliest usable file decides the station, not the first one named.
    if (station.empty()) station = sweeps->instrument;
    if (sweeps->instrument != station) {
      run.problems.push_back(start.path.string() + ": of another station (" + sweeps->instrument + ")");
      continue;
    }
    // The comparison is exact: any difference in name, table or rate counts as a new program.
    // Otherwise the detector simply goes on across the file boundary.
    if (!program || program->program != sweeps->program || program->frequenciesMHz != sweeps->frequenciesMHz ||
        program->sweepsPerSecond != sweeps->sweepsPerSecond) {
      output.add(detector.setProgram(sweeps->program, sweeps->frequenciesMHz, sweeps->sweepsPerSecond), detector,
                 station);
    }
    const SpectrogramFile& f = *read.file;
    const int channels = static_cast<int>(sweeps->frequenciesMHz.size());
    sweep.assign(static_cast<std::size_t>(channels), 0);
    for (int j = 0; j < f.columns; ++j) {
      for (int r = 0; r < f.rows; ++r) {
        const float value = f.values[static_cast<std::size_t>(r) * static_cast<std::size_t>(f.columns) +
                                     static_cast<std::size_t>(j)];
        // The position must be mirrored just as in SweepsOf, or values would meet the wrong
        // frequencies. Clamping comes before the cast, which is undefined for a float outside the
        // byte's range: 300 becomes 255, -3 becomes 0, and 17.9 is cut to 17.
        sweep[static_cast<std::size_t>(channels - 1 - r)] =
            static_cast<std::uint8_t>(std::isfinite(value) ? std::clamp(value, 0.0f, 255.0f) : 0.0f);
      }
      output.add(detector.addSweep(sweep, sweeps->startMs[static_cast<std::size_t>(j)]), detector, station);
    }
    // Moved only now because the loop above still needs the times. Skipped files never get here,
    // so they leave the program in force unchanged.
    program = std::move(sweeps);
  }
  output.add(detector.finish(), detector, station);
  return run;
}
