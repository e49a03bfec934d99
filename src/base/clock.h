#pragma once
// The station's clock: one snapshot of the date and time in UTC, taken on
// every main-timer tick, from which every time stamp of the system comes.
// Station time is UTC whatever time zone the process runs in: file names,
// FITS headers, log lines and the time table all speak UT.
//
// The source of time is injected (Clock), so tests set the time by hand and
// cross midnight without waiting. Next to the calendar time a clock gives a
// monotonic count that no setting of the calendar clock moves, so a step of
// the calendar clock can be told from time that really passed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A calendar date and time of day, in UTC.
struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The calendar time, UTC.
  virtual LocalTime now() = 0;
  // Time passed since an arbitrary origin; never goes back, never jumps
  // when the calendar clock is set.
  virtual std::chrono::milliseconds monotonic() = 0;
};

// The PC's clock, read as UTC.
class SystemClock : public Clock {
 public:
  LocalTime now() override;
  std::chrono::milliseconds monotonic() override;
};

// A clock that stands still until a test moves it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(LocalTime t = {2026, 12, 13, 12, 0, 0, 0}) : time_(t) {}
  LocalTime now() override { return time_; }
  std::chrono::milliseconds monotonic() override { return monotonic_; }
  // Sets the calendar time as an operator or NTP steps a clock: the
  // monotonic count does not move.
  void set(LocalTime t) { time_ = t; }
  // Time passes: the calendar time moves forward, carrying into seconds,
  // minutes, hours and days, and the monotonic count with it.
  void advanceMilliseconds(std::int64_t ms);
  // The calendar clock is stepped by `ms` (negative: back); no time passes.
  void stepMilliseconds(std::int64_t ms);

 private:
  LocalTime time_;
  std::chrono::milliseconds monotonic_{0};
};

struct ClockSnapshot {
  std::uint16_t year = 0, month = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  std::string dateText;  // "YYYY-MM-DD"
  std::string timeText;  // "HH:MM:SS"
  float decimalHours = 0.0f;
  std::chrono::milliseconds monotonic{0};  // the clock's monotonic count at the same reading

  // The snapshot as days since 30 December 1899 plus the fraction of the day.
  double dateTime() const;
  // Milliseconds since 1970-01-01 00:00:00 UTC, exact.
  std::int64_t epochMilliseconds() const;
  bool sameDate(const ClockSnapshot& other) const {
    return year == other.year && month == other.month && day == other.day;
  }
};

// Fills every field of `snapshot` from `clock`. The time text comes from a
// second reading, as the station's log has always shown it.
void TakeClockSnapshot(Clock& clock, ClockSnapshot& snapshot);

// Days since 30 December 1899 for a calendar date, and back.
double DateTimeFromCalendar(int year, int month, int day, int hour, int minute, int second, int millisecond);
LocalTime CalendarFromDateTime(double dateTime);
// Milliseconds since 1970 of a date-time, rounded to the millisecond.
std::int64_t EpochMillisecondsFromDateTime(double dateTime);

// What happened to the calendar clock between two snapshots, judged against
// the monotonic clock. A step is a jump of the calendar clock beyond the
// tolerance (an operator or NTP set it, or the PC resumed); a new day is a
// change of the date, whether by time passing or by a step. A step back
// within the same date is no new day.
struct ClockChange {
  static constexpr std::chrono::milliseconds kTolerance{1000};

  std::chrono::milliseconds step{0};  // calendar jump beyond the time passed: > 0 forward, < 0 back, 0 none
  bool newDay = false;

  bool stepped() const { return step.count() != 0; }
};
ClockChange ClassifyClockChange(const ClockSnapshot& before, const ClockSnapshot& after);

// Watches the gaps between the runs of a cycle on the monotonic clock: a gap
// longer than the limit means the process stood still (a frozen PC, a
// stopped process), and what it received meanwhile carries no true time.
class StallWatch {
 public:
  static constexpr std::chrono::milliseconds kLimit{2000};

  // Records a run at monotonic time `now`. Returns how long the cycle stood
  // still when more than kLimit passed since the previous run; the first
  // run never reports.
  std::optional<std::chrono::milliseconds> run(std::chrono::milliseconds now);

 private:
  std::optional<std::chrono::milliseconds> previous_;
};
