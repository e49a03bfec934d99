#pragma once
// UTC calendar fields of a time in milliseconds since 1970, and back: the
// proleptic Gregorian calendar, exact integers, no time zone.
#include <cstdint>

struct UtcTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

UtcTime UtcTimeOf(std::int64_t epochMs);
// Milliseconds since 1970 at 00:00 UTC of the date.
std::int64_t EpochMsOfDate(int year, int month, int day);
