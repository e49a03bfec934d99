/*
 * A line is escaped first, and its escaped, cut text is the key by which the table knows it again.
 * New text is logged and stored while there is room; known text only raises a count. Say runs Tick
 * before looking at its line, so an expired minute is reported first and the line then counts in
 * the new one.
 */
#include "acquisition/receiver_lines.h"

#include <algorithm>

#include "base/format_text.h"

std::string EscapedReceiverLine(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string escaped = byte == '\\'                  ? std::string("\\\\")
                                : byte >= 0x20 && byte < 0x7F ? std::string(1, c)
                                                              : FormatText("\\x%02x", byte);
    // Checked before appending, so an escape is never split: with 158 characters shown, a
    // four-character "\x1b" would make 162, and the cut falls before it. The note with the length
    // comes on top of the limit.
    if (shown.size() + escaped.size() > ReceiverLines::kShownCharacters) {
      return shown + FormatText("… (%zu bytes)", line.size());
    }
    shown += escaped;
  }
  return shown;
}

void ReceiverLines::Say(std::string_view line, std::chrono::milliseconds now, HostLog& log) {
  Tick(now, log);
  // With nothing held Tick leaves minuteFrom_ alone, so the minute must begin at this line.
  if (lines_.empty() && otherLines_ == 0) minuteFrom_ = now;
  std::string shown = EscapedReceiverLine(line);
  if (Line* seen = known(shown)) {
    ++seen->repeats;
  } else if (lines_.size() < kLinesAMinute) {
    log.HostMessage(LogLevel::kInfo, shown);
    lines_.push_back({std::move(shown), 0});
  } else {
    ++otherLines_;
  }
}

void ReceiverLines::Tick(std::chrono::milliseconds now, HostLog& log) {
  if (lines_.empty() && otherLines_ == 0) return;
  if (now - minuteFrom_ < kRepeatReport) return;
  SayCounts(log);
  minuteFrom_ = now;
}

ReceiverLines::Line* ReceiverLines::known(const std::string& shown) {
  const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.shown == shown; });
  return found == lines_.end() ? nullptr : &*found;
}

// A line repeated in the minute stays known for the next, so one that goes on
// is said once a minute; one that did not come again is forgotten.
void ReceiverLines::SayCounts(HostLog& log) {
  for (Line& line : lines_) {
    if (line.repeats == 0) continue;
    log.HostMessage(LogLevel::kInfo, FormatText("%s … repeated %llu times", line.shown.c_str(),
                                                static_cast<unsigned long long>(line.repeats)));
  }
  if (otherLines_ > 0) {
    log.HostMessage(LogLevel::kInfo, FormatText("… and %llu other receiver lines in the last minute",
                                                static_cast<unsigned long long>(otherLines_)));
  }
  // Erasing must come before the zeroing below, or every line would be forgotten.
  std::erase_if(lines_, [](const Line& line) { return line.repeats == 0; });
  for (Line& line : lines_) line.repeats = 0;
  otherLines_ = 0;
}
