#pragma once
// The day a time table makes: which of its entries act, when their stops
// and starts fall, and which entry is in force at a given time of day.
//
// An entry acts only if its time lies after the time of every entry before
// it in the file (so an entry placed after a later one, or a second entry
// with the same time, never fires). Each acting entry has a start at its
// time and, when that falls after every earlier entry's time too, a stop
// `lead` seconds before it. The stop before an entry in the first seconds
// after midnight falls on the evening of the day before, as the table
// repeats every day; it is the day's last action and is kept only when no
// entry of the table lies at or after it.
//
// Pure functions of the table; times are seconds of the UTC day.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/schedule_file.h"

struct ScheduleAction {
  std::int64_t second = 0;  // of the day, 0 .. 86399
  bool stop = false;        // the stop lead before the entry, else the entry's start
  bool dayBefore = false;   // a stop that falls on the day before its entry's day
  std::uint32_t entry = 0;  // index in the table

  bool operator==(const ScheduleAction&) const = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The stop and start actions of one day, in the order of their seconds.
std::vector<ScheduleAction> DailyActions(const ScheduleTable& table, std::int64_t lead);

// The entry in force at `secondOfDay`: the last acting entry at or before
// it, or, before the day's first, the last acting entry of the day before.
// None when the table has no entry.
std::optional<std::uint32_t> EntryInForce(const ScheduleTable& table, std::int64_t secondOfDay);
