#include "base/clock.h"

#include <gtest/gtest.h>

TEST(ClockSnapshot, DecimalHoursAreSinglePrecision) {
  ManualClock clock({2026, 12, 13, 12, 30, 36, 500});
  ClockSnapshot snapshot;
  TakeClockSnapshot(clock, snapshot);
  EXPECT_EQ(snapshot.decimalHours, 12.5101389f);
  EXPECT_EQ(snapshot.dateText, "2026-12-13");
  EXPECT_EQ(snapshot.timeText, "12:30:36");
  EXPECT_EQ(snapshot.millisecond, 500);
}

TEST(ClockSnapshot, DateTimeCountsDaysFrom1899) {
  EXPECT_DOUBLE_EQ(DateTimeFromCalendar(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(DateTimeFromCalendar(1900, 1, 1, 12, 0, 0, 0), 2.5);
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
  clock.advanceMilliseconds(60);
  const LocalTime t = clock.now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.millisecond, 10);
}
