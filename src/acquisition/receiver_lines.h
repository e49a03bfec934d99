#pragma once
// The receiver's text lines, and the host messages its stream causes, as the
// host log takes them: a byte outside printable ASCII is escaped ("\x1b"), a
// line is cut at kShownCharacters, and a line said again within a minute is
// logged once: its repeats are counted, even with other lines between, and
// said as "<line> … repeated N times" when the minute ends. The minute's
// lines are kept in a small table; lines beyond it are counted together and
// said as one count. So a burst of garbage neither floods the log nor writes
// raw binary into it, and a line that goes on is said once a minute at most.
//
// Time is the station's monotonic clock as the cycle's snapshot holds it.
// Station thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/host_log.h"

// `line` with every byte outside printable ASCII, and the backslash, escaped
// ("\x02", "\\"), cut at ReceiverLines::kShownCharacters with the length it had.
std::string EscapedReceiverLine(std::string_view line);

class ReceiverLines {
 public:
  static constexpr std::size_t kShownCharacters = 160;
  static constexpr std::chrono::seconds kRepeatReport{60};
  static constexpr std::size_t kLinesAMinute = 32;  // lines whose repeats are told apart

  // Logs `line` (as EscapedReceiverLine shows it) at info the first time the
  // minute sees it, or counts it.
  void Say(std::string_view line, std::chrono::milliseconds now, HostLog& log);
  // Part of every measurement phase: once the minute has ended, its counts are said.
  void Tick(std::chrono::milliseconds now, HostLog& log);
  // The counts so far, said at once, as at the minute's end: the station closes.
  void SayCounts(HostLog& log);

 private:
  struct Line {
    std::string shown;          // escaped
    std::uint64_t repeats = 0;  // in this minute, not yet said
  };
  Line* known(const std::string& shown);

  std::vector<Line> lines_;              // said in this minute or repeated in the last, oldest first
  std::uint64_t otherLines_ = 0;         // lines this minute that found the table full
  std::chrono::milliseconds minuteFrom_{0};
};
