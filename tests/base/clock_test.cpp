/*
 * Checks how clock readings become date texts, decimal hours and day counts, and how two readings
 * tell a stepped clock from time that merely passed. The tests with fixed times set a ManualClock,
 * let TakeClockSnapshot fill a ClockSnapshot and compare its fields, or hand two snapshots to
 * ClassifyClockChange. ManualClock moves in two ways: advancing shifts calendar and monotonic
 * count together, stepping shifts the calendar alone. The SystemClock test reads the real time
 * under a changed TZ, a setting of the whole process that ZoneScope puts back. StallWatch needs no
 * calendar and is fed monotonic counts directly.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/format_text.h"

TEST(ClockSnapshot, DecimalHoursAreSinglePrecision) {
  ManualClock clock({2026, 12, 13, 12, 30, 36, 500});
  ClockSnapshot snapshot;
  TakeClockSnapshot(clock, snapshot);
  // 36.5 s are 0.0101389 h, added to 12.5 h; the milliseconds count too. The comparison is exact,
  // so the f suffix matters: the double of the same digits is another number.
  EXPECT_EQ(snapshot.decimalHours, 12.5101389f);
  EXPECT_EQ(snapshot.dateText, "2026-12-13");
  EXPECT_EQ(snapshot.timeText, "12:30:36");
  EXPECT_EQ(snapshot.millisecond, 500);
}

// The date and time texts keep printf's "%04d-%02d-%02d" and "%02d:%02d:%02d"
// exactly: leading zeros up to the width, wider values whole, the sign of a
// negative field before its zeros.
struct SnapshotTextsCase {
  LocalTime time;
  const char* date;
  const char* timeOfDay;
};

class SnapshotTexts : public ::testing::TestWithParam<SnapshotTextsCase> {};

TEST_P(SnapshotTexts, KeepTheFieldWidthsAndLeadingZeros) {
  ManualClock clock(GetParam().time);
  ClockSnapshot snapshot;
  TakeClockSnapshot(clock, snapshot);
  EXPECT_EQ(snapshot.dateText, GetParam().date);
  EXPECT_EQ(snapshot.timeText, GetParam().timeOfDay);
}

// The later rows hold impossible dates on purpose, to pin the padding: year -1 fills four places
// as "-001", while -56 is wider than two and stays whole. The smallest int is written as a
// subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Fields, SnapshotTexts,
    ::testing::Values(SnapshotTextsCase{{2026, 12, 13, 12, 30, 36, 500}, "2026-12-13", "12:30:36"},
                      SnapshotTextsCase{{2027, 1, 1, 0, 0, 0, 0}, "2027-01-01", "00:00:00"},
                      SnapshotTextsCase{{1999, 9, 9, 9, 9, 9, 999}, "1999-09-09", "09:09:09"},
                      SnapshotTextsCase{{2026, 10, 31, 23, 59, 59, 0}, "2026-10-31", "23:59:59"},
                      SnapshotTextsCase{{5, 1, 2, 3, 4, 5, 0}, "0005-01-02", "03:04:05"},
                      SnapshotTextsCase{{0, 1, 1, 10, 10, 10, 0}, "0000-01-01", "10:10:10"},
                      SnapshotTextsCase{{12345, 100, 321, 24, 60, 61, 0}, "12345-100-321", "24:60:61"},
                      SnapshotTextsCase{{-1, -2, 3, -4, 5, -56, 0}, "-001--2-03", "-4:05:-56"},
                      SnapshotTextsCase{{-2147483647 - 1, 1, 1, 0, 0, 0, 0}, "-2147483648-01-01", "00:00:00"}));

TEST(ClockSnapshot, DateTimeCountsDaysFrom1899) {
  EXPECT_DOUBLE_EQ(DateTimeFromCalendar(1899, 12, 30, 0, 0, 0, 0), 0.0);
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and noon adds the half.
  EXPECT_DOUBLE_EQ(DateTimeFromCalendar(1900, 1, 1, 12, 0, 0, 0), 2.5);
  // A time of day is a binary fraction of a day and seldom exact; the way back must still give 250
  // ms and not 249.
  const LocalTime t = CalendarFromDateTime(DateTimeFromCalendar(2024, 3, 21, 10, 15, 0, 250));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 21);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 15);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.millisecond, 250);
}

TEST(ManualClock, CarriesAcrossMidnightAndYearEnd) {
  ManualClock clock({2026, 12, 31, 23, 59, 59, 950});
  // 59.950 s plus 0.060 s is 60.010 s, so the carry runs through minute, hour, day, month and year
  // and leaves 10 ms.
  clock.advanceMilliseconds(60);
  const LocalTime t = clock.now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.millisecond, 10);
}

namespace {

// Runs a test body under another time zone and restores the zone after.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    // A TZ that was not set has to be removed again; setting it to an empty text would be a
    // different state.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library takes up the changed variable here; without the call it could go on using the
    // test's zone.
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Hours since 1970 read from the system clock by arithmetic alone, with no
// time-zone function involved.
long long UtcHoursSinceEpoch() {
  return std::chrono::floor<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TEST(SystemClock, GivesUtcWhateverTheProcessTimeZone) {
  // The destructor restores the zone even when an ASSERT below leaves the test early.
  const ZoneScope zurich("Europe/Zurich");
  const std::time_t probe = std::time(nullptr);
  std::tm local{};
  localtime_r(&probe, &local);
  // With an unknown zone name the library falls back to UTC, and a clock wrongly giving local time
  // would pass unnoticed.
  ASSERT_NE(local.tm_gmtoff, 0) << "the zone must really differ from UTC (tzdata installed?)";

  SystemClock clock;
  // Read before and after the snapshot: equal hours prove that the snapshot lies in that same
  // hour, and so on the same day.
  const long long before = UtcHoursSinceEpoch();
  ClockSnapshot snapshot;
  TakeClockSnapshot(clock, snapshot);
  const long long after = UtcHoursSinceEpoch();

  const long long days = before / 24;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  const bool sameHour = before == after;  // else the hour turned during the reading: check loosely
  if (sameHour) {
    EXPECT_EQ(snapshot.hour, before % 24);
    EXPECT_EQ(snapshot.year, static_cast<int>(date.year()));
    EXPECT_EQ(snapshot.month, static_cast<unsigned>(date.month()));
    EXPECT_EQ(snapshot.day, static_cast<unsigned>(date.day()));
    EXPECT_EQ(snapshot.timeText.substr(0, 2), FormatText("%02lld", before % 24));
    EXPECT_EQ(snapshot.dateText, FormatText("%04d-%02u-%02u", static_cast<int>(date.year()),
                                            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())));
  } else {
    EXPECT_TRUE(snapshot.hour == before % 24 || snapshot.hour == after % 24);
  }
}

TEST(ManualClock, AStepMovesTheCalendarButNotTheMonotonicCount) {
  ManualClock clock({2026, 12, 13, 12, 0, 0, 0});
  clock.advanceMilliseconds(1500);
  // 12:00:01.5 less 30 s is 11:59:31.5, while the monotonic count keeps its 1500 ms.
  clock.stepMilliseconds(-30000);
  const LocalTime t = clock.now();
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 31);
  EXPECT_EQ(clock.monotonic(), std::chrono::milliseconds(1500));
}

namespace {

struct ChangeCase {
  const char* name;
  LocalTime start;
  std::int64_t passMs;  // time that really passes (monotonic and calendar)
  std::int64_t stepMs;  // then the calendar clock is stepped by this
  // Zero also for a step too small to be reported, such as the 900 ms of WithinTolerance.
  std::int64_t expectedStepMs;
  bool newDay;

  friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
};

class ClockChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ClockChangeTest, TellsStepsFromPassingTimeAndNewDays) {
  const ChangeCase& c = GetParam();
  ManualClock clock(c.start);
  ClockSnapshot before, after;
  TakeClockSnapshot(clock, before);
  clock.advanceMilliseconds(c.passMs);
  clock.stepMilliseconds(c.stepMs);
  TakeClockSnapshot(clock, after);
  const ClockChange change = ClassifyClockChange(before, after);
  EXPECT_EQ(change.step.count(), c.expectedStepMs);
  EXPECT_EQ(change.newDay, c.newDay);
}

// The step is what the calendar moved beyond the monotonic count: for SteppedBack30s -29940 ms
// against 60 ms gives -30000. A stall of 30 s moves both and gives 0. A new day means a different
// date in either direction: 00:00:10 stepped back by 20 s lands on the day before.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockChangeTest,
    ::testing::Values(ChangeCase{"OneTick", {2026, 12, 13, 12, 0, 0, 0}, 60, 0, 0, false},
                      ChangeCase{"Midnight", {2026, 12, 13, 23, 59, 59, 980}, 60, 0, 0, true},
                      ChangeCase{"YearEnd", {2026, 12, 31, 23, 59, 59, 980}, 60, 0, 0, true},
                      ChangeCase{"SteppedBack30s", {2026, 12, 13, 12, 0, 0, 0}, 60, -30000, -30000, false},
                      ChangeCase{"SteppedForward30s", {2026, 12, 13, 12, 0, 0, 0}, 60, 30000, 30000, false},
                      ChangeCase{"StalledNoStep", {2026, 12, 13, 12, 0, 0, 0}, 30000, 0, 0, false},
                      ChangeCase{"WithinTolerance", {2026, 12, 13, 12, 0, 0, 0}, 60, 900, 0, false},
                      ChangeCase{"BackAcrossMidnight", {2026, 12, 14, 0, 0, 10, 0}, 60, -20000, -20000, true},
                      ChangeCase{"ForwardOverMidnight", {2026, 12, 13, 23, 59, 50, 0}, 60, 20000, 20000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(StallWatch, ReportsOnlyAGapBeyondTwoSeconds) {
  using std::chrono::milliseconds;
  StallWatch watch;
  struct Run {
    std::int64_t at;
    std::optional<std::int64_t> stall;
  };
  // Each time is measured against the run before it, and the first has none. 102060 - 100060 is
  // exactly 2000 ms and still passes; 2001 is reported, as the whole gap and not the excess over
  // two seconds.
  const Run runs[] = {{100000, std::nullopt},  {100060, std::nullopt}, {102060, std::nullopt},
                      {104061, 2001},          {104121, std::nullopt}, {134121, 30000}};
  for (const Run& r : runs) {
    const auto stall = watch.run(milliseconds(r.at));
    // Stops the test on a mismatch, so that the expected value below is not read from an empty
    // optional.
    ASSERT_EQ(stall.has_value(), r.stall.has_value()) << "run at " << r.at;
    if (stall) {
      EXPECT_EQ(stall->count(), *r.stall) << "run at " << r.at;
    }
  }
}
