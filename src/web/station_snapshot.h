#pragma once
// What the status page shows of a station at one moment: a plain value that
// the station's main cycle fills and hands to the status server, which then
// serves it unchanged until the next one arrives. Nothing in it refers back
// into the station, so any thread may read a snapshot once it is made.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "products/product_files.h"

struct StationSnapshot {
  double takenAt = 0;  // s, Unix time (UTC) at which the main cycle made the snapshot

  // The station: its name and place as its station file gives them.
  std::string instrument;  // the name in every file name, e.g. "LPD-1"
  std::string origin;      // the observatory
  std::string longitude;   // as written in the station file, e.g. "E,8.11"
  std::string latitude;    // e.g. "N,47.37"
  std::string height;      // metres above sea level, as written

  // The measurement.
  // In words, as MeasurementActivity gives them: "idle", "enabled", "starting",
  // "recording", "stopping", "waiting", "overview". `--status` counts only
  // "recording" as recording.
  std::string measurementState;
  std::string program;           // the frequency program in force, e.g. "FRQ00001.CFG"; empty: none
  int focusCode = 0;             // of the running measurement (or the last one)
  bool receiverConnected = false;
  std::string receiverState;  // the receiver line: "Receiver connected", "Receiver silent for 12 s", ...
  std::optional<double> lastSampleAge;  // s since the last sample was stored; nothing before the first
  std::uint32_t filesToday = 0;         // FITS files written today

  struct Folder {
    std::string role;  // "data", "log", "lightcurve", "overview"
    std::string path;  // absolute
    std::optional<std::uint64_t> freeBytes;   // for the station on that disk; nothing when unknown
    std::optional<std::uint64_t> totalBytes;  // size of that disk
    // The folder the station file names for this role, missing, so that
    // this one (the station folder) takes its files; empty: none.
    std::string missing;
  };
  std::vector<Folder> folders;

  // The archive upload, for a station that sends its files on; nothing otherwise.
  struct Uploads {
    std::uint64_t files = 0;         // waiting
    std::uint64_t bytes = 0;         // waiting
    double oldestWaiting = 0;        // s; 0 when none waits
    bool archiveReachable = true;    // false from a failed upload until the next one succeeds
  };
  std::optional<Uploads> uploads;

  // The PC clock that stamps every product, as the kernel keeps it; nothing when unknown.
  struct ClockFacts {
    bool synchronized = false;
    double maxError = 0;        // s, the kernel's bound
    double estimatedError = 0;  // s
  };
  std::optional<ClockFacts> clock;
  // What the station did with each minute of the UTC day.
  struct Coverage {
    std::string date;     // "2027-01-04"
    std::string now;      // what it does now: "recording", "recording without data", "stopped while wanted",
                          // "stopped", "overview", "not running"
    std::string minutes;  // one letter a minute from 00:00: 'R' recording, 'E' recording without data,
                          // 'M' stopped while wanted, 'S' stopped, 'O' overview, '.' not running (or to come)
    double recorded = 0;  // s with data
    double wanted = 0;    // s a measurement was wanted
    std::uint64_t gaps = 0;
    double longestGap = 0;  // s
    std::uint64_t sweepsStored = 0, sweepsExpected = 0;
  };
  Coverage coverage;
  double uptime = 0;  // s since the station started

  // s that the receiver port's USB-serial adapter holds received bytes; nothing: it has no such timer.
  std::optional<double> serialLatencyTimer;

  // The next entry of the time table that will act; nothing in manual operation or without one.
  struct TimeTableEntry {
    std::string time;     // "hh:mm:ss", UTC as the table is read
    int focusCode = 0;
    std::string mode;     // "0" stop, "2", "3" measure, "8" overview, as in the table
    std::string program;  // the frequency program the entry loads; empty: the one in force
  };
  std::optional<TimeTableEntry> nextEntry;

  // The latest host-log lines, oldest first; the page shows at most kLogLines of the last.
  struct LogLine {
    enum class Level { Info, Warning, Error };
    Level level = Level::Info;
    std::string text;  // as logged, with its time
  };
  static constexpr std::size_t kLogLines = 50;
  std::vector<LogLine> log;
  std::optional<LogLine> lastProblem;  // the newest warning or error since the start, with its time

  // The FITS files written today, newest first, each with its quick-look
  // picture once that is drawn; at most kTodaysFiles.
  struct DataFile {
    std::string name;     // file name, no folder
    std::string picture;  // a name in `pictures`; empty: none (yet)
  };
  static constexpr std::size_t kTodaysFiles = 96;  // a day of 15-minute files
  std::vector<DataFile> todaysFiles;

  // Today's burst events, as a detector reports them; the page shows the list only when it holds one.
  struct Event {
    double time = 0;   // s, Unix time of its onset
    std::string text;  // what it was, in words
  };
  std::vector<Event> events;

  // The latest complete sweep, in the order of the frequency program.
  struct SpectrumPoint {
    double frequency = 0;  // MHz
    double value = 0;      // in spectrumUnit
  };
  std::vector<SpectrumPoint> spectrum;
  std::string spectrumUnit;  // "digits", "SFU", ...
  std::optional<double> spectrumTime;  // s, Unix time of that sweep

  std::string metrics;  // the Prometheus text of the station's metrics, as the metrics file holds it

  // The station's output folders; pictures are served only from these.
  ProductFolders outputFolders;
  // Pictures the station wrote, oldest first: quick looks and daily pictures.
  // Only these names are ever served, and only with the names' product shapes.
  struct Picture {
    std::string name;  // file name, no folder
    ProductFolder folder = ProductFolder::Data;
  };
  std::vector<Picture> pictures;
};
