#pragma once
// The daily time table, "scheduler.cfg": one entry per line,
// "hh:mm:ss,focus code,mode[,program]".
//
// Only lines that begin with a digit carry an entry; everything else is a
// comment. Each number has at most two digits, the mode is exactly one
// character (a blank included) and the program is one word; a line that
// gives the time, focus code and mode is an entry, with the program "nil"
// when it names none. Up to 150 entries are kept, in file order, unsorted.
//
// Pure reading: nothing here talks to the host log or the station. The
// report names the lines the caller has to tell the operator about.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"

struct ScheduleEntry {
  std::uint32_t hour = 0, minute = 0, second = 0;  // time of day, not range-checked
  std::uint32_t focusCode = 0;                     // becomes focuscode when the entry fires
  char mode = '0';                                 // measurement mode, as written
  FixedText<14> program{"nil"};                    // frequency-program file name

  // Seconds since midnight; above 86399 for times beyond 23:59:59.
  std::uint64_t secondOfDay() const { return std::uint64_t{hour} * 3600 + std::uint64_t{minute} * 60 + second; }
};

struct ScheduleTable {
  static constexpr std::size_t kCapacity = 150;

  std::array<ScheduleEntry, kCapacity> entries;
  std::uint32_t scheduleCount = 0;  // valid entries, from the start of `entries`
};

struct ScheduleReadReport {
  bool opened = false;
  // Lines ignored because their program name does not fit the 14-character
  // field (cutting it would load another program), as read.
  std::vector<std::string> overlongProgramLines;
};

// Parses one line; true (and `entry` filled) when it is an entry. `overlong`
// is set when the line is an entry but its program name is too long.
bool ParseScheduleLine(std::string_view line, ScheduleEntry& entry, bool& overlong);

// Rebuilds `table` from the file at `path` (a file that cannot be opened
// gives no entries).
ScheduleReadReport ReadScheduleFile(const std::filesystem::path& path, ScheduleTable& table);
// The same from text already in memory.
ScheduleReadReport ReadScheduleText(std::string_view text, ScheduleTable& table);
