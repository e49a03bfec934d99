#pragma once
// The station's clock: one snapshot of the local date and time, taken on
// every main-timer tick, from which every time stamp of the system comes.
//
// The source of time is injected (Clock), so tests set the time by hand and
// cross midnight without waiting.
#include <cstdint>
#include <string>

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

// The PC's local clock.
class SystemClock : public Clock {
 public:
  LocalTime now() override;
};

// A clock that stands still until a test moves it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(LocalTime t = {2026, 12, 13, 12, 0, 0, 0}) : time_(t) {}
  LocalTime now() override { return time_; }
  void set(LocalTime t) { time_ = t; }
  // Moves the time forward, carrying into seconds, minutes, hours and days.
  void advanceMilliseconds(std::int64_t ms);

 private:
  LocalTime time_;
};

struct ClockSnapshot {
  std::uint16_t year = 0, month = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  std::string dateText;  // "YYYY-MM-DD"
  std::string timeText;  // "HH:MM:SS"
  float decimalHours = 0.0f;

  // The snapshot as days since 30 December 1899 plus the fraction of the day.
  double dateTime() const;
};

// Fills every field of `snapshot` from `clock`. The time text comes from a
// second reading, as the station's log has always shown it.
void TakeClockSnapshot(Clock& clock, ClockSnapshot& snapshot);

// Days since 30 December 1899 for a calendar date, and back.
double DateTimeFromCalendar(int year, int month, int day, int hour, int minute, int second, int millisecond);
LocalTime CalendarFromDateTime(double dateTime);
