/*
 * Reads the system or a manual clock and converts between calendar fields, day numbers since 30
 * December 1899 and milliseconds since 1970. Calendar conversions pass through a whole day count,
 * which keeps month lengths and leap years in one pair of functions. TakeClockSnapshot fills a
 * snapshot from a clock, and ClassifyClockChange compares two snapshots to tell a stepped calendar
 * from time that passed. StallWatch needs only the monotonic count.
 */
#include "base/clock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date.
long long DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so the leap day is the last day of its year and shifts no month
  // after it.
  year -= month <= 2 ? 1 : 0;
  // An era is 400 years, or 146097 days. The adjustment makes the division round down for negative
  // years too.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yoe = year - era * 400;
  // Days since 1 March: for 1 May, (153 * 2 + 2) / 5 gives 61, the lengths of March and April.
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 1 March of year 0 to 1970-01-01. For that date itself era is
  // 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same eras and years starting in March.
void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365, so that the last day of a leap
  // year does not spill into the next year.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February are months 10 and 11 of the March year, so they belong to the following
  // calendar year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Writes `value` as printf's "%0<width>d" would (at least `width` characters,
// zeros between the sign and the digits) and returns the end. The snapshot's
// texts are made on every main-timer tick: this is its cheap way.
char* PutZeroPadded(char* out, int value, int width) {
  if (value < 0) {
    *out++ = '-';
    // The sign uses up one place of the width: -5 at width 4 gives "-005".
    --width;
  }
  // Negating as unsigned also works for the smallest int, whose positive value does not fit an
  // int.
  const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char digits[std::numeric_limits<unsigned>::digits10 + 1];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), magnitude).ptr;
  for (std::ptrdiff_t zeros = width - (end - digits); zeros > 0; --zeros) *out++ = '0';
  return std::copy(static_cast<const char*>(digits), end, out);
}

// Three fields joined by `separator`, the first at least `firstWidth`
// characters wide and the others two: "YYYY-MM-DD" and "HH:MM:SS".
std::string ThreeFieldText(int first, int firstWidth, char separator, int second, int third) {
  // Room for three ints of at most 11 characters each and two separators, 35 in all.
  char text[40];
  char* end = PutZeroPadded(text, first, firstWidth);
  *end++ = separator;
  end = PutZeroPadded(end, second, 2);
  *end++ = separator;
  end = PutZeroPadded(end, third, 2);
  return std::string(text, end);
}

constexpr long long kDaysFrom1899To1970 = 25569;  // 1899-12-30 .. 1970-01-01
constexpr long long kMillisecondsPerDay = 86'400'000;

}  // namespace

LocalTime SystemClock::now() {
  const auto t = std::chrono::system_clock::now();
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Rounds down before 1970 as well: -1 ms gives second -1 and millisecond 999, where plain
  // division would leave a negative millisecond.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  // UTC, never the process's time zone.
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return LocalTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                   utc.tm_hour,        utc.tm_min,     utc.tm_sec,
                   static_cast<int>(ms - static_cast<long long>(seconds) * 1000)};
}

std::chrono::milliseconds SystemClock::monotonic() {
  // The boot-time clock goes on while the PC is suspended: a suspended
  // station stood still, its calendar clock did not step.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::milliseconds(static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
}

void ManualClock::advanceMilliseconds(std::int64_t ms) {
  stepMilliseconds(ms);
  monotonic_ += std::chrono::milliseconds(ms);
}

void ManualClock::stepMilliseconds(std::int64_t ms) {
  // The step goes through the day number, so carrying needs no code of its own: 23:59:59.500 plus
  // 1000 ms becomes 00:00:00.500 of the next day.
  const double days = DateTimeFromCalendar(time_.year, time_.month, time_.day, time_.hour, time_.minute,
                                           time_.second, time_.millisecond);
  time_ = CalendarFromDateTime(days + static_cast<double>(ms) / kMillisecondsPerDay);
}

double DateTimeFromCalendar(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const long long days = DaysFromCivil(year, month, day) + kDaysFrom1899To1970;
  const long long msOfDay = ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
  // Noon on 1970-01-01 gives 25569.5. For present-day dates a double resolves well below a
  // millisecond, which lets CalendarFromDateTime recover the exact time by rounding.
  return static_cast<double>(days) + static_cast<double>(msOfDay) / kMillisecondsPerDay;
}

LocalTime CalendarFromDateTime(double dateTime) {
  // Round to the millisecond first, so a value built from a calendar time
  // converts back to exactly that time.
  const long long totalMs = std::llround(dateTime * kMillisecondsPerDay);
  long long days = totalMs / kMillisecondsPerDay;
  long long msOfDay = totalMs % kMillisecondsPerDay;
  // Division truncates toward zero, so a time before the origin needs a borrowed day: -1 ms
  // becomes day -1 at 23:59:59.999.
  if (msOfDay < 0) {
    msOfDay += kMillisecondsPerDay;
    --days;
  }
  LocalTime t;
  CivilFromDays(days - kDaysFrom1899To1970, t.year, t.month, t.day);
  t.millisecond = static_cast<int>(msOfDay % 1000);
  const long long secondsOfDay = msOfDay / 1000;
  t.hour = static_cast<int>(secondsOfDay / 3600);
  t.minute = static_cast<int>(secondsOfDay / 60 % 60);
  t.second = static_cast<int>(secondsOfDay % 60);
  return t;
}

std::int64_t EpochMillisecondsFromDateTime(double dateTime) {
  return std::llround(dateTime * kMillisecondsPerDay) - kDaysFrom1899To1970 * kMillisecondsPerDay;
}

double ClockSnapshot::dateTime() const {
  return DateTimeFromCalendar(year, month, day, hour, minute, second, millisecond);
}

// Whole numbers throughout, without the detour over a fractional day, so differences between
// snapshots are exact to the millisecond.
std::int64_t ClockSnapshot::epochMilliseconds() const {
  const long long msOfDay = ((hour * 60LL + minute) * 60LL + second) * 1000LL + millisecond;
  return DaysFromCivil(year, month, day) * kMillisecondsPerDay + msOfDay;
}

void TakeClockSnapshot(Clock& clock, ClockSnapshot& snapshot) {
  const LocalTime t = clock.now();
  // Read right after the calendar time, because ClassifyClockChange takes the two as one moment; a
  // delay between them would look like a step.
  snapshot.monotonic = clock.monotonic();
  snapshot.year = static_cast<std::uint16_t>(t.year);
  snapshot.month = static_cast<std::uint16_t>(t.month);
  snapshot.day = static_cast<std::uint16_t>(t.day);
  snapshot.hour = static_cast<std::uint16_t>(t.hour);
  snapshot.minute = static_cast<std::uint16_t>(t.minute);
  snapshot.second = static_cast<std::uint16_t>(t.second);
  snapshot.millisecond = static_cast<std::uint16_t>(t.millisecond);

  snapshot.dateText = ThreeFieldText(t.year, 4, '-', t.month, t.day);
  const LocalTime again = clock.now();
  snapshot.timeText = ThreeFieldText(again.hour, 2, ':', again.minute, again.second);

  // Summed in long double and rounded to float once at the end; 06:30:00.000 gives 6.5.
  const long double hours = static_cast<long double>(t.hour) + t.minute * (1.0L / 60) +
                            t.second * (1.0L / 3600) + t.millisecond * (1.0L / 3600) * 0.001L;
  snapshot.decimalHours = static_cast<float>(hours);
}

ClockChange ClassifyClockChange(const ClockSnapshot& before, const ClockSnapshot& after) {
  ClockChange change;
  change.newDay = !after.sameDate(before);
  const std::chrono::milliseconds calendar{after.epochMilliseconds() - before.epochMilliseconds()};
  // What the calendar moved beyond the time that really passed: 3600 s on the calendar against 1 s
  // monotonic is a jump of 3599 s.
  const std::chrono::milliseconds jump = calendar - (after.monotonic - before.monotonic);
  // A jump of exactly the tolerance still counts as none, and smaller ones leave `step` at 0,
  // which stepped() relies on.
  if (jump > ClockChange::kTolerance || jump < -ClockChange::kTolerance) change.step = jump;
  return change;
}

std::optional<std::chrono::milliseconds> StallWatch::run(std::chrono::milliseconds now) {
  const std::optional<std::chrono::milliseconds> previous = previous_;
  // Each run becomes the reference for the next, so one standstill is reported once. A gap of 2000
  // ms passes, one of 2001 ms is returned whole.
  previous_ = now;
  if (!previous || now - *previous <= kLimit) return std::nullopt;
  return now - *previous;
}
