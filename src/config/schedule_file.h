#pragma once
// The daily time table, "scheduler.cfg": one entry per line,
// "hh:mm:ss,focus code,mode[,program]", times in UTC.
//
// Only lines that begin with a digit carry an entry; everything else is a
// comment. Each number has at most two digits, the mode is exactly one
// character (a blank included) and the program is one word; a line that
// gives the time, focus code and mode is an entry, with the program "nil"
// when it names none. Up to 150 entries are kept, in file order, unsorted.
//
// The file may come from any editor: a byte-order mark, LF, CR LF or lone CR
// line ends are all read. A line longer than 119 characters is skipped and
// reading goes on. Every line that begins with a digit and is not taken as
// an entry, every skipped line and every entry that can never fire is
// named in the report, so the operator learns of each.
//
// Pure reading: nothing here talks to the host log or the station. The
// report names the lines the caller has to tell the operator about.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "base/log_level.h"

struct ScheduleEntry {
  std::uint32_t hour = 0, minute = 0, second = 0;  // time of day, UTC, within 00:00:00 .. 23:59:59
  std::uint32_t focusCode = 0;                     // becomes focuscode when the entry fires
  char mode = '0';                                 // measurement mode, as written
  FixedText<14> program{"nil"};                    // frequency-program file name

  std::uint64_t secondOfDay() const { return std::uint64_t{hour} * 3600 + std::uint64_t{minute} * 60 + second; }
  // Modes 1, 2 and 3 start a measurement.
  bool measures() const { return mode >= '1' && mode <= '3'; }
  // The program the entry has loaded before it measures, in upper case: one
  // whose name holds "FRQ"; nothing ("nil", any other name) keeps the program in force.
  std::optional<std::string> programToLoad() const;
  bool operator==(const ScheduleEntry& other) const {
    return hour == other.hour && minute == other.minute && second == other.second &&
           focusCode == other.focusCode && mode == other.mode && program.view() == other.program.view();
  }
};

struct ScheduleTable {
  static constexpr std::size_t kCapacity = 150;

  std::array<ScheduleEntry, kCapacity> entries;
  std::uint32_t scheduleCount = 0;  // valid entries, from the start of `entries`

  // Same entries in the same order.
  bool sameEntries(const ScheduleTable& other) const;
};

// What one line is.
enum class ScheduleLineKind {
  Comment,             // does not begin with a digit
  Entry,
  NotAnEntry,          // begins with a digit but does not read as "hh:mm:ss,focus code,mode[,program]"
  TimeBeyondTheDay,    // hour above 23, minute or second above 59
  ProgramNameTooLong,  // the program name does not fit its 14 characters (cutting it would load another program)
};

// Why a line of the file is not (or not usefully) in the table.
enum class ScheduleProblem {
  NotAnEntry,
  TimeBeyondTheDay,
  ProgramNameTooLong,
  LineTooLong,     // longer than the line limit: skipped
  BeyondCapacity,  // an entry after the 150th: dropped
  NeverFires,      // an entry not after the one before it in the file: kept, but it never acts
};

struct ScheduleFinding {
  std::size_t line = 0;  // 1-based number of the line in the file
  ScheduleProblem problem = ScheduleProblem::NotAnEntry;
  std::string text;      // the line as read (cut to the line limit)

  bool operator==(const ScheduleFinding&) const = default;
};

struct ScheduleReadReport {
  bool opened = false;
  // Why a file that stands at the name was not read ("is a FIFO, not a plain
  // file"); empty when it was read or is missing.
  std::string refusal;
  std::vector<ScheduleFinding> findings;  // in file order

  bool operator==(const ScheduleReadReport&) const = default;
};

// Parses one line; `entry` is filled only when it is an entry.
ScheduleLineKind ParseScheduleLine(std::string_view line, ScheduleEntry& entry);

// Rebuilds `table` from the file at `path` (a file that cannot be opened
// gives no entries).
ScheduleReadReport ReadScheduleFile(const std::filesystem::path& path, ScheduleTable& table);
// The same from text already in memory.
ScheduleReadReport ReadScheduleText(std::string_view text, ScheduleTable& table);

// The host messages for the operator: one "$HST:" text per finding, naming
// `fileName`, the line number, what is wrong and the line itself.
std::vector<std::string> ScheduleFindingMessages(std::string_view fileName, const ScheduleReadReport& report);
// The table as read: a "$HST:" heading with the entry count, then one text
// per entry with its time, mode, focus code and program (all info), each
// measuring entry whose program is not in `programFolder` (a prefix of file
// names, empty for the working folder) followed by a warning that says so.
std::vector<LevelledText> ScheduleTableMessages(std::string_view fileName, const ScheduleTable& table,
                                                std::string_view programFolder);
