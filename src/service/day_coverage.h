#pragma once
// What the station did with each minute of the UTC day: recorded with data
// coming in, recorded while no data came, stood stopped while the time table
// (or the operator's Start) wanted a measurement, stood stopped as the table
// or the operator wanted, or ran a spectral overview; how long it recorded
// against how long a measurement was wanted, its gaps, and the sweeps stored
// against the sweeps expected. The day is kept in a small file in the station
// folder, so a restart keeps it; the time the station did not run is no
// minute of any kind.
//
// Owns the day. In: one observation per main-cycle tick, with the station's
// calendar time and what it was doing then; the day's file at start-up. Out:
// the day as it stands; when a day ends, its one-line summary for the host
// log. One thread, the main cycle's.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class MinuteKind : std::uint8_t {
  NotRunning,            // no observation: the station did not run (or the minute is still to come)
  Stopped,               // stopped as the table or the operator wants
  Overview,              // a spectral overview ran
  RecordingWithData,     // measuring, samples stored
  RecordingWithoutData,  // measuring, but no samples came
  StoppedWhileWanted,    // stopped while a measurement was wanted
};

// The letter of a kind in the day's strip: '.', 'S', 'O', 'R', 'E', 'M'.
char MinuteLetter(MinuteKind kind);
// The kind in words: "not running", "stopped", "overview", "recording",
// "recording without data", "stopped while wanted".
std::string_view MinuteKindWords(MinuteKind kind);

// What the station does at one observation.
struct CoverageObservation {
  MinuteKind kind = MinuteKind::Stopped;  // never NotRunning
  std::uint64_t sweeps = 0;               // complete sweeps received since the start
  int sweepsPerSecond = 0;                // of the program in force
};

// A moment of the UTC day.
struct CoverageTime {
  int year = 1970, month = 1, day = 1;
  std::int64_t millisecondOfDay = 0;  // 0 ... 86 399 999
};

struct CoverageDay {
  static constexpr int kMinutes = 1440;
  struct Minute {
    MinuteKind kind = MinuteKind::NotRunning;  // the worst seen in the minute, in the order above
    std::uint16_t recordedMilliseconds = 0;    // with data
    std::uint16_t wantedMilliseconds = 0;      // a measurement was wanted
    bool operator==(const Minute&) const = default;
  };
  int year = 1970, month = 1, day = 1;
  std::array<Minute, kMinutes> minutes{};
  std::uint32_t gaps = 0;                  // ended gaps: wanted, but no data
  std::int64_t longestGapMilliseconds = 0;
  std::int64_t openGapMilliseconds = 0;    // the gap going on; 0: none
  std::uint64_t sweepsStored = 0;
  std::uint64_t sweepsExpected = 0;        // wanted time at the program's sweep rate

  bool operator==(const CoverageDay&) const = default;
  std::string dateText() const;  // "2027-01-04"
  std::int64_t recordedMilliseconds() const;
  std::int64_t wantedMilliseconds() const;
  // The gaps, the one going on included.
  std::uint32_t gapCount() const { return gaps + (openGapMilliseconds > 0 ? 1 : 0); }
  std::int64_t longestGap() const { return std::max(longestGapMilliseconds, openGapMilliseconds); }
  // One letter per minute (MinuteLetter), kMinutes of them.
  std::string strip() const;
};

// "11 h 58 min", "12 h", "1 min 40 s", "0 s".
std::string CoverageDurationText(std::int64_t milliseconds);

// "$HST:Day 2027-01-04: recorded 11 h 58 min of 12 h wanted, 3 gaps, longest 1 min 40 s"
std::string DaySummaryLine(const CoverageDay& day);

// The day as its file holds it, and back. The reader takes only what the
// writer writes: a refused file gives its reason and nothing else.
inline constexpr std::size_t kMaxCoverageFileBytes = 64 * 1024;
std::string CoverageFileText(const CoverageDay& day);
std::optional<CoverageDay> ReadCoverageFileText(std::string_view text, std::string& why);

class DayCoverage {
 public:
  // Observations further apart stand for time the station did not run (or stood still): not counted.
  static constexpr std::chrono::milliseconds kMaxStep{5000};

  // Starts with `day` (from the file); the first observation of another date ends it.
  void resume(const CoverageDay& day) { day_ = day; }
  // Counts the time since the previous observation as `what` at `at`. The
  // summary of the day that ended, if one did; it never says a day of no
  // observation. `minutePassed`: a new minute began (the file is due).
  std::optional<std::string> observe(const CoverageTime& at, const CoverageObservation& what);
  bool minutePassed() const { return minutePassed_; }

  const CoverageDay& day() const { return day_; }
  // The kind of the last observation; NotRunning before the first.
  MinuteKind now() const { return last_ ? last_->kind : MinuteKind::NotRunning; }

 private:
  struct Last {
    CoverageTime at;
    MinuteKind kind;
    std::uint64_t sweeps;
  };
  // Credits [from, to) of the day in force as `kind`.
  void credit(std::int64_t from, std::int64_t to, MinuteKind kind, int sweepsPerSecond);
  // Ends the day in force; its summary when anything was seen in it.
  std::optional<std::string> endDay(const CoverageTime& next);

  CoverageDay day_;
  std::optional<Last> last_;
  bool minutePassed_ = false;
  double expectedFraction_ = 0;  // sweeps expected below one
};
