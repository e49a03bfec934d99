#pragma once
// How much each host message matters: the one table that gives every
// "$HST:" text of the station a level, for the service journal's priority
// and for the count of messages per level.
#include <optional>
#include <string_view>

enum class LogLevel { kError = 0, kWarning = 1, kInfo = 2 };
inline constexpr int kLogLevelCount = 3;

// The journal's priority prefix of a level on standard error: "<3>", "<4>", "<6>".
std::string_view JournalPrefix(LogLevel level);
// "error", "warning", "info".
std::string_view LevelName(LogLevel level);

// The level of the table entry that matches `text` (the most specific one
// when several do), or nothing when no entry does.
std::optional<LogLevel> FindHostMessageLevel(std::string_view text);
// The level of a logged line: its table entry's, info for receiver lines
// and anything the table does not name.
LogLevel HostMessageLevel(std::string_view text);
