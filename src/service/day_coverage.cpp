/*
 * Keeps one day's coverage minute by minute and converts it to and from the text of its file. Each
 * observation credits the time since the previous one to the kind reported now, split over the
 * minutes it touches, and carries the gap and sweep figures along. When the date changes, the old
 * day is closed and summed up before the new one is credited. The file's writer and reader share
 * one strict line order, so a change to either needs the same change in the other.
 */
#include "service/day_coverage.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/format_text.h"

namespace {

constexpr std::int64_t kMinuteMilliseconds = 60'000;
constexpr std::int64_t kDayMilliseconds = 86'400'000;
constexpr char kFileHeading[] = "mervane day coverage 1";
constexpr MinuteKind kKinds[] = {MinuteKind::NotRunning,        MinuteKind::Stopped,
                                 MinuteKind::Overview,          MinuteKind::RecordingWithData,
                                 MinuteKind::RecordingWithoutData, MinuteKind::StoppedWhileWanted};

bool Wanted(MinuteKind kind) {
  return kind == MinuteKind::RecordingWithData || kind == MinuteKind::RecordingWithoutData ||
         kind == MinuteKind::StoppedWhileWanted;
}
bool Recording(MinuteKind kind) {
  return kind == MinuteKind::RecordingWithData || kind == MinuteKind::RecordingWithoutData;
}

bool SameDate(const CoverageDay& day, const CoverageTime& at) {
  return day.year == at.year && day.month == at.month && day.day == at.day;
}

bool AnythingSeen(const CoverageDay& day) {
  return std::ranges::any_of(day.minutes,
                             [](const CoverageDay::Minute& m) { return m.kind != MinuteKind::NotRunning; });
}

// The words of one line of the file, split at single blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  // The limit of 8 bounds the work on a long line; the longest valid one has 5 words. Two blanks
  // in a row, or one at the end, give an empty word, so the reader's exact word counts refuse such
  // a line.
  for (std::size_t from = 0; from <= line.size() && words.size() < 8;) {
    const std::size_t blank = std::min(line.find(' ', from), line.size());
    words.push_back(line.substr(from, blank - from));
    from = blank + 1;
  }
  return words;
}

template <typename T>
bool ReadNumber(std::string_view text, T& value, T largest) {
  // 20 digits are the length of the largest 64-bit number. from_chars itself refuses what does not
  // fit T, and the test of its end pointer refuses trailing characters such as "12x". On failure
  // the caller's value may already be changed.
  if (text.empty() || text.size() > 20) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0 && value <= largest;
}

bool ReadDate(std::string_view text, CoverageDay& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return ReadNumber(text.substr(0, 4), day.year, 9999) && day.year >= 1970 &&
         ReadNumber(text.substr(5, 2), day.month, 12) && day.month >= 1 &&
         ReadNumber(text.substr(8, 2), day.day, 31) && day.day >= 1;
}

std::optional<MinuteKind> KindOfLetter(std::string_view letter) {
  for (const MinuteKind kind : kKinds) {
    // '.' is refused as a letter, because the writer leaves out the minutes that are NotRunning.
    if (kind != MinuteKind::NotRunning && letter.size() == 1 && letter[0] == MinuteLetter(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace

char MinuteLetter(MinuteKind kind) {
  switch (kind) {
    case MinuteKind::NotRunning: return '.';
    case MinuteKind::Stopped: return 'S';
    case MinuteKind::Overview: return 'O';
    case MinuteKind::RecordingWithData: return 'R';
    case MinuteKind::RecordingWithoutData: return 'E';
    case MinuteKind::StoppedWhileWanted: return 'M';
  }
  return '.';
}

std::string_view MinuteKindWords(MinuteKind kind) {
  switch (kind) {
    case MinuteKind::NotRunning: return "not running";
    case MinuteKind::Stopped: return "stopped";
    case MinuteKind::Overview: return "overview";
    case MinuteKind::RecordingWithData: return "recording";
    case MinuteKind::RecordingWithoutData: return "recording without data";
    case MinuteKind::StoppedWhileWanted: return "stopped while wanted";
  }
  return "not running";
}

std::string CoverageDay::dateText() const { return FormatText("%04d-%02d-%02d", year, month, day); }

// Summed from the minutes at each call, so there is no separate total to keep in step with them.
std::int64_t CoverageDay::recordedMilliseconds() const {
  std::int64_t sum = 0;
  for (const Minute& m : minutes) sum += m.recordedMilliseconds;
  return sum;
}

std::int64_t CoverageDay::wantedMilliseconds() const {
  std::int64_t sum = 0;
  for (const Minute& m : minutes) sum += m.wantedMilliseconds;
  return sum;
}

std::string CoverageDay::strip() const {
  std::string letters;
  letters.reserve(kMinutes);
  for (const Minute& m : minutes) letters += MinuteLetter(m.kind);
  return letters;
}

std::string CoverageDurationText(std::int64_t milliseconds) {
  // Rounds to whole seconds before splitting, so no part can reach 60: 3 599 600 ms become 3600 s
  // and read "1 h", not "59 min 60 s". From one hour on the seconds are dropped, not rounded: 43
  // 199 s read "11 h 59 min".
  const std::int64_t seconds = std::max<std::int64_t>(0, milliseconds + 500) / 1000;
  const long long hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0) return minutes > 0 ? FormatText("%lld h %lld min", hours, minutes) : FormatText("%lld h", hours);
  if (minutes > 0) return rest > 0 ? FormatText("%lld min %lld s", minutes, rest) : FormatText("%lld min", minutes);
  return FormatText("%lld s", rest);
}

std::string DaySummaryLine(const CoverageDay& day) {
  std::string line = FormatText("$HST:Day %s: recorded %s of %s wanted", day.dateText().c_str(),
                                CoverageDurationText(day.recordedMilliseconds()).c_str(),
                                CoverageDurationText(day.wantedMilliseconds()).c_str());
  // A gap still open when the day ends is counted here too, though it was never added to the day's
  // gaps.
  const std::uint32_t gaps = day.gapCount();
  if (gaps == 0) return line + ", no gaps";
  return line + FormatText(", %u gap%s, longest %s", gaps, gaps == 1 ? "" : "s",
                           CoverageDurationText(day.longestGap()).c_str());
}

// Four lines in a fixed order, then one for each minute that was seen. A full day stays below
// kMaxCoverageFileBytes: 1440 minute lines of at most 26 characters make 37 440 bytes.
std::string CoverageFileText(const CoverageDay& day) {
  std::string text = std::string(kFileHeading) + "\ndate " + day.dateText() + "\n";
  text += FormatText("gaps %u %lld %lld\n", day.gaps, static_cast<long long>(day.longestGapMilliseconds),
                     static_cast<long long>(day.openGapMilliseconds));
  text += FormatText("sweeps %llu %llu\n", static_cast<unsigned long long>(day.sweepsStored),
                     static_cast<unsigned long long>(day.sweepsExpected));
  for (int i = 0; i < CoverageDay::kMinutes; ++i) {
    const CoverageDay::Minute& m = day.minutes[static_cast<std::size_t>(i)];
    if (m.kind == MinuteKind::NotRunning) continue;
    text += FormatText("minute %d %c %u %u\n", i, MinuteLetter(m.kind), unsigned{m.recordedMilliseconds},
                       unsigned{m.wantedMilliseconds});
  }
  return text;
}

std::optional<CoverageDay> ReadCoverageFileText(std::string_view text, std::string& why) {
  if (text.size() > kMaxCoverageFileBytes) {
    why = FormatText("longer than %zu bytes", kMaxCoverageFileBytes);
    return std::nullopt;
  }
  // A cut last line could still read as a valid but smaller number, as 6000 for 60000. The check
  // also refuses an empty text and makes sure that each search for '\n' below finds one.
  if (!text.ends_with('\n')) {
    why = "its last line is cut";
    return std::nullopt;
  }
  CoverageDay day;
  int line = 0;
  // Minute lines must ascend, so a minute given twice or out of order is refused instead of
  // overwriting an earlier one.
  int nextMinute = 0;
  for (std::size_t from = 0; from < text.size(); ++line) {
    const std::size_t end = text.find('\n', from);
    const std::vector<std::string_view> w = Words(text.substr(from, end - from));
    from = end + 1;
    bool read = false;
    if (line == 0) {
      read = text.substr(0, end) == kFileHeading;
    } else if (line == 1) {
      read = w.size() == 2 && w[0] == "date" && ReadDate(w[1], day);
    } else if (line == 2) {
      read = w.size() == 4 && w[0] == "gaps" && ReadNumber(w[1], day.gaps, std::uint32_t{CoverageDay::kMinutes * 60}) &&
             ReadNumber(w[2], day.longestGapMilliseconds, kDayMilliseconds) &&
             ReadNumber(w[3], day.openGapMilliseconds, kDayMilliseconds);
    } else if (line == 3) {
      read = w.size() == 3 && w[0] == "sweeps" && ReadNumber(w[1], day.sweepsStored, std::uint64_t{1} << 40) &&
             ReadNumber(w[2], day.sweepsExpected, std::uint64_t{1} << 40);
    } else {
      int minute = 0;
      CoverageDay::Minute m;
      const std::optional<MinuteKind> kind = w.size() == 5 ? KindOfLetter(w[2]) : std::nullopt;
      // Recorded time may not exceed wanted time, since credit adds to the first only where it
      // also adds to the second.
      read = kind && w[0] == "minute" && ReadNumber(w[1], minute, CoverageDay::kMinutes - 1) && minute >= nextMinute &&
             ReadNumber(w[3], m.recordedMilliseconds, std::uint16_t{kMinuteMilliseconds}) &&
             ReadNumber(w[4], m.wantedMilliseconds, std::uint16_t{kMinuteMilliseconds}) &&
             m.recordedMilliseconds <= m.wantedMilliseconds;
      if (read) {
        m.kind = *kind;
        day.minutes[static_cast<std::size_t>(minute)] = m;
        nextMinute = minute + 1;
      }
    }
    if (!read) {
      why = FormatText("line %d is not what the station writes", line + 1);
      return std::nullopt;
    }
  }
  // The four leading lines are required; a day without any minute line is valid.
  if (line < 4) {
    why = "it ends early";
    return std::nullopt;
  }
  return day;
}

// Works on three figures: the gap, the sweeps expected, and the minutes. A span of zero length
// changes none of them.
void DayCoverage::credit(std::int64_t from, std::int64_t to, MinuteKind kind, int sweepsPerSecond) {
  from = std::clamp<std::int64_t>(from, 0, kDayMilliseconds);
  to = std::clamp<std::int64_t>(to, from, kDayMilliseconds);
  if (to > from && Wanted(kind)) {
    if (kind == MinuteKind::RecordingWithData) {
      // The first span with data closes the gap. Time that was not wanted neither closes nor
      // lengthens it: 2 s without data, an hour stopped as planned and 3 s more without data are
      // one gap of 5 s.
      if (day_.openGapMilliseconds > 0) {
        ++day_.gaps;
        day_.longestGapMilliseconds = std::max(day_.longestGapMilliseconds, day_.openGapMilliseconds);
        day_.openGapMilliseconds = 0;
      }
    } else {
      day_.openGapMilliseconds += to - from;
    }
    // The part below one sweep is carried over, or short ticks would count nothing. At 3 sweeps
    // per second and ticks of 250 ms, each tick adds 0.75; the counts are 0, 1, 1, 1, which makes
    // 3 in the second.
    const double expected = expectedFraction_ + static_cast<double>(to - from) * std::max(0, sweepsPerSecond) / 1000.0;
    day_.sweepsExpected += static_cast<std::uint64_t>(expected);
    expectedFraction_ = expected - static_cast<double>(static_cast<std::uint64_t>(expected));
  }
  for (std::int64_t at = from; at < to;) {
    // Cuts the span at minute borders: 59 800 to 60 300 gives 200 ms to minute 0 and 300 ms to
    // minute 1. A piece is never longer than 60 000 ms, which fits 16 bits, and the index stays
    // below kMinutes because at is less than to.
    const std::int64_t minuteEnd = std::min(to, (at / kMinuteMilliseconds + 1) * kMinuteMilliseconds);
    CoverageDay::Minute& m = day_.minutes[static_cast<std::size_t>(at / kMinuteMilliseconds)];
    const auto span = static_cast<std::uint16_t>(minuteEnd - at);
    // Compares by the order of the enumerators, so reordering MinuteKind changes which kind wins a
    // minute.
    m.kind = std::max(m.kind, kind);
    if (Wanted(kind)) m.wantedMilliseconds = static_cast<std::uint16_t>(m.wantedMilliseconds + span);
    if (kind == MinuteKind::RecordingWithData) {
      m.recordedMilliseconds = static_cast<std::uint16_t>(m.recordedMilliseconds + span);
    }
    at = minuteEnd;
  }
}

std::optional<std::string> DayCoverage::endDay(const CoverageTime& next) {
  std::optional<std::string> summary;
  // A day without observations gives no summary; this also covers the default date held before the
  // first observation.
  if (AnythingSeen(day_)) summary = DaySummaryLine(day_);
  day_ = CoverageDay{};
  day_.year = next.year;
  day_.month = next.month;
  day_.day = next.day;
  expectedFraction_ = 0;
  return summary;
}

std::optional<std::string> DayCoverage::observe(const CoverageTime& at, const CoverageObservation& what) {
  std::optional<std::string> summary;
  // A working copy that may be moved to midnight or dropped below, while last_ already holds the
  // new observation for the next call.
  std::optional<Last> last = last_;
  last_ = Last{at, what.kind, what.sweeps};
  minutePassed_ = !last || last->at.millisecondOfDay / kMinuteMilliseconds != at.millisecondOfDay / kMinuteMilliseconds;
  if (SameDate(day_, at)) {
    // After the clock was set back, or when the last observation has another date, there is no
    // usable span: nothing is credited this time.
    if (last && (!SameDate(day_, last->at) || at.millisecondOfDay < last->at.millisecondOfDay)) last.reset();
  } else {
    // Time that crossed midnight belongs partly to the day that ends.
    const bool crossed = last && SameDate(day_, last->at) &&
                         at.millisecondOfDay + kDayMilliseconds - last->at.millisecondOfDay <= kMaxStep.count();
    // Must come before endDay, which clears the day. From 86 399 800 to 150 of the next day the
    // step is 350 ms: 200 ms go to the old day here, and 150 ms to the new one below, counted from
    // the midnight put into last.
    if (crossed) credit(last->at.millisecondOfDay, kDayMilliseconds, what.kind, what.sweepsPerSecond);
    summary = endDay(at);
    if (last) last = crossed ? std::optional<Last>(Last{{at.year, at.month, at.day, 0}, last->kind, last->sweeps})
                             : std::nullopt;
    minutePassed_ = true;
  }
  // A step of exactly kMaxStep still counts. A longer one is left out whole, its sweeps included.
  if (!last || at.millisecondOfDay - last->at.millisecondOfDay > kMaxStep.count()) return summary;
  credit(last->at.millisecondOfDay, at.millisecondOfDay, what.kind, what.sweepsPerSecond);
  // Adds nothing when the running total has fallen, where the unsigned difference would wrap to a
  // huge number. Sweeps of a step over midnight all go to the new day.
  if (Recording(what.kind) && what.sweeps > last->sweeps) day_.sweepsStored += what.sweeps - last->sweeps;
  return summary;
}
