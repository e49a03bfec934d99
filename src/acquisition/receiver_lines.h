#pragma once
// The receiver's text lines, and the host messages its stream causes, as the
// host log takes them: a byte outside printable ASCII is escaped ("\x1b"), a
// line is cut at kShownCharacters, and a line said again and again is logged
// once: its repeats are counted and said as "<line> … repeated N times" when
// another line comes or, while they go on, once a minute at most. So a burst
// of garbage neither floods the log nor writes raw binary into it.
//
// Time is the station's monotonic clock as the cycle's snapshot holds it.
// Station thread only.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "log/host_log.h"

// `line` with every byte outside printable ASCII, and the backslash, escaped
// ("\x02", "\\"), cut at ReceiverLines::kShownCharacters with the length it had.
std::string EscapedReceiverLine(std::string_view line);

class ReceiverLines {
 public:
  static constexpr std::size_t kShownCharacters = 160;
  static constexpr std::chrono::seconds kRepeatReport{60};

  // Logs `line` (as EscapedReceiverLine shows it) at info, or counts it when
  // it repeats the line logged last.
  void Say(std::string_view line, std::chrono::milliseconds now, HostLog& log);
  // Part of every measurement phase: repeats counted for kRepeatReport are said.
  void Tick(std::chrono::milliseconds now, HostLog& log);

 private:
  void sayRepeats(std::chrono::milliseconds now, HostLog& log);

  std::string last_;                 // the line logged last, escaped
  std::uint64_t repeats_ = 0;        // of last_, not yet said
  std::chrono::milliseconds saidAt_{0};  // when last_ or its repeats were last said
};
