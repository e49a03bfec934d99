// The day's coverage from observations made second by second, as the main
// cycle makes them: a day with gaps, a restart in the middle of the day, the
// summary at midnight, and files that are not what the station writes.
#include "service/day_coverage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/small_file.h"
#include "service/coverage_record.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Plays a simulated station to the coverage code, one observation per second, and checks the sums,
// the minute strip, the midnight summary and the stored file. A list of spans says what the
// station does when; Day walks along it, looks up the kind for each second and hands time, kind
// and sweep count to a callback. The callback feeds either a bare DayCoverage or a CoverageRecord,
// which also loads and writes the file. Wherever a record is used, load() comes before the first
// observe().
constexpr int kSweepsPerSecond = 4;

// Milliseconds since midnight, used both as a time of day and as a duration: At(6, 0) is
// 21,600,000, also read as six hours. At(24, 0) stands for the next midnight.
std::int64_t At(int hour, int minute, int second = 0) { return ((hour * 60 + minute) * 60 + second) * 1000LL; }

// What the station does from `from` until the next span's start.
struct Span {
  std::int64_t from;
  MinuteKind kind;
};

// The last span that starts at or before `at` wins, so the list must not be empty and must ascend
// by start. A time before the first span gets the first span's kind.
MinuteKind KindAt(const std::vector<Span>& spans, std::int64_t at) {
  MinuteKind kind = spans.front().kind;
  for (const Span& span : spans) {
    if (span.from <= at) kind = span.kind;
  }
  return kind;
}

// Observes every second of [from, to) on 2027-01-04 (to may be the next
// midnight, observed as 2027-01-05 00:00:00), the sweeps counting up while
// data come. Each observation says what the station did in the second before it.
class Day {
 public:
  using Observe = std::function<void(const CoverageTime&, const CoverageObservation&)>;
  explicit Day(Observe observe) : observe_(std::move(observe)) {}

  void run(const std::vector<Span>& spans, std::int64_t from, std::int64_t to) {
    // The end is included because an observation closes the second before it: without the one at
    // `to`, the last second would not be counted.
    for (std::int64_t at = from; at <= to; at += 1000) {
      // Looks one second back, so a gap that starts at 07:00:00 is first reported by the
      // observation at 07:00:01.
      const MinuteKind kind = KindAt(spans, at - 1000);
      // The first observation of a run closes no second of that run and adds no sweeps. Two runs
      // that meet at the same second therefore do not count its sweeps twice.
      if (at > from && kind == MinuteKind::RecordingWithData) sweeps_ += kSweepsPerSecond;
      const CoverageTime time = at < At(24, 0) ? CoverageTime{2027, 1, 4, at} : CoverageTime{2027, 1, 5, at - At(24, 0)};
      observe_(time, {kind, sweeps_, kSweepsPerSecond});
    }
  }
  // A restart: the sweeps count from 0 again.
  void restart() { sweeps_ = 0; }

 private:
  Observe observe_;
  // Carries on from one run() to the next, as a running station's counter does; restart() sets it
  // back.
  std::uint64_t sweeps_ = 0;
};

// 12 h wanted from 06:00, three gaps that add up to 2 min, an overview at 18:00.
const std::vector<Span> kDayWithGaps = {
    {At(0, 0), MinuteKind::Stopped},
    {At(6, 0), MinuteKind::RecordingWithData},
    {At(7, 0), MinuteKind::StoppedWhileWanted},
    {At(7, 1, 40), MinuteKind::RecordingWithData},
    {At(9, 0), MinuteKind::RecordingWithoutData},
    {At(9, 0, 10), MinuteKind::RecordingWithData},
    {At(12, 0, 0), MinuteKind::StoppedWhileWanted},
    {At(12, 0, 10), MinuteKind::RecordingWithData},
    {At(18, 0), MinuteKind::Overview},
    {At(18, 5), MinuteKind::Stopped},
};

TEST(DayCoverage, ADayWithGapsIsSummedUpAtMidnight) {
  DayCoverage coverage;
  std::vector<std::string> summaries;
  Day day([&](const CoverageTime& at, const CoverageObservation& what) {
    if (const auto summary = coverage.observe(at, what)) summaries.push_back(*summary);
  });
  // Stops one second short of midnight, so the full day can be looked at before it is summed up
  // and replaced.
  day.run(kDayWithGaps, At(0, 0), At(23, 59, 59));
  EXPECT_TRUE(summaries.empty());
  const CoverageDay before = coverage.day();
  // The gaps last 100 s, 10 s and 10 s, 120 s together. The one at 09:00 counts although the
  // station was recording, because no data came.
  EXPECT_EQ(before.gapCount(), 3u);
  EXPECT_EQ(before.sweepsExpected, 12u * 3600 * kSweepsPerSecond);
  EXPECT_EQ(before.sweepsStored, (12u * 3600 - 120) * kSweepsPerSecond);
  const std::string strip = before.strip();
  ASSERT_EQ(strip.size(), 1440u);
  // A short gap marks its whole minute: 421 is M though only its first 40 s were missed, and 540
  // is E for 10 s without data.
  const std::pair<int, char> minutes[] = {
      {0, 'S'}, {359, 'S'}, {360, 'R'}, {419, 'R'}, {420, 'M'}, {421, 'M'}, {422, 'R'}, {540, 'E'},
      {541, 'R'}, {720, 'M'}, {1079, 'R'}, {1080, 'O'}, {1084, 'O'}, {1085, 'S'}, {1439, 'S'},
  };
  for (const auto& [minute, letter] : minutes) EXPECT_EQ(strip[static_cast<std::size_t>(minute)], letter) << minute;

  // Starts at the second already observed, so just the step over midnight is new. It completes the
  // old day and brings the summary.
  day.run(kDayWithGaps, At(23, 59, 59), At(24, 0));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], "$HST:Day 2027-01-04: recorded 11 h 58 min of 12 h wanted, 3 gaps, longest 1 min 40 s");
  EXPECT_EQ(coverage.day().dateText(), "2027-01-05");
  EXPECT_EQ(coverage.day().wantedMilliseconds(), 0);
}

TEST(DayCoverage, ARestartInTheMiddleOfTheDayKeepsTheDayFromItsFile) {
  TempFolder folder;
  std::vector<std::string> lines;
  // Both records write to this one list, so the single line expected at the end also shows that
  // loading a missing file and loading a good one say nothing.
  const auto heard = [&](LogLevel, std::string_view text) { lines.emplace_back(text); };
  const std::vector<Span> recording = {{At(0, 0), MinuteKind::Stopped}, {At(6, 0), MinuteKind::RecordingWithData},
                                       {At(18, 0), MinuteKind::Stopped}};
  {
    CoverageRecord record(folder.path() / CoverageRecord::kFileName, heard);
    record.load();
    Day day([&](const CoverageTime& at, const CoverageObservation& what) { record.observe(at, what); });
    day.run(recording, At(5, 0), At(12, 0, 30));  // the file is written at 12:00, not since
  }
  CoverageRecord record(folder.path() / CoverageRecord::kFileName, heard);
  record.load();
  // Six hours, from 06:00 to 12:00. The 30 s after the last write went with the first record.
  EXPECT_EQ(record.coverage().day().recordedMilliseconds(), At(6, 0));
  Day day([&](const CoverageTime& at, const CoverageObservation& what) { record.observe(at, what); });
  day.restart();
  // Adds 12:30 to 18:00, five and a half hours, to the six read from the file, which makes the 11
  // h 30 min of the summary.
  day.run(recording, At(12, 30), At(24, 0));
  // The half hour the station did not run is no minute of any kind, and no gap.
  EXPECT_EQ(lines, std::vector<std::string>{"$HST:Day 2027-01-04: recorded 11 h 30 min of 11 h 30 min wanted, no gaps"});
  const std::optional<CoverageDay> kept = [&] {
    std::string why;
    return ReadCoverageFileText(*ReadSmallFile(folder.path() / CoverageRecord::kFileName, kMaxCoverageFileBytes).text, why);
  }();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->dateText(), "2027-01-05");
}

TEST(DayCoverage, TimeTheStationStoodStillOrWasSteppedOverIsNotCounted) {
  DayCoverage coverage;
  const CoverageObservation recording{MinuteKind::RecordingWithData, 0, kSweepsPerSecond};
  coverage.observe({2027, 1, 4, At(10, 0)}, recording);
  coverage.observe({2027, 1, 4, At(10, 0, 5)}, recording);   // 5 s: counted
  coverage.observe({2027, 1, 4, At(10, 0, 11)}, recording);  // 6 s: stood still
  coverage.observe({2027, 1, 4, At(10, 0, 8)}, recording);   // stepped back
  coverage.observe({2027, 1, 4, At(10, 0, 9)}, recording);
  // 5 s from the first step and 1 s from 10:00:08 to 10:00:09. The second one counts because the
  // step back became the new starting point; measured from 10:00:11 it would be lost.
  EXPECT_EQ(coverage.day().recordedMilliseconds(), 6000);
}

TEST(DayCoverage, TheFileReadsBackWhatWasWritten) {
  DayCoverage coverage;
  Day day([&](const CoverageTime& at, const CoverageObservation& what) { coverage.observe(at, what); });
  // Ends 5 s into the gap at 12:00, so the day written has a gap that is still open, besides
  // finished ones.
  day.run(kDayWithGaps, At(5, 59), At(12, 0, 5));
  std::string why;
  const std::optional<CoverageDay> read = ReadCoverageFileText(CoverageFileText(coverage.day()), why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(*read, coverage.day());
}

TEST(DayCoverage, AFileThatIsNotWhatTheStationWritesIsRefused) {
  const std::string good = "mervane day coverage 1\ndate 2027-01-04\ngaps 1 100000 0\nsweeps 10 20\n"
                           "minute 360 R 60000 60000\nminute 420 M 0 60000\n";
  std::string why;
  ASSERT_TRUE(ReadCoverageFileText(good, why)) << why;
  const std::pair<std::string, const char*> cases[] = {
      {"", "its last line is cut"},
      {"mervane day coverage 2\n", "line 1"},
      {good.substr(0, good.size() - 1), "its last line is cut"},
      {"mervane day coverage 1\ndate 2027-01-04\n", "it ends early"},
      {"mervane day coverage 1\ndate 2027-13-04\ngaps 0 0 0\nsweeps 0 0\n", "line 2"},
      {"mervane day coverage 1\ndate 2027-01-04\ngaps -1 0 0\nsweeps 0 0\n", "line 3"},
      {"mervane day coverage 1\ndate 2027-01-04\ngaps 0 99999999999 0\nsweeps 0 0\n", "line 3"},
      {good + "minute 400 R 1 1\n", "line 7"},              // before a minute already read
      {good + "minute 1440 R 1 1\n", "line 7"},             // beyond the day
      {good + "minute 500 R 60001 60001\n", "line 7"},      // more than a minute
      {good + "minute 500 R 2 1\n", "line 7"},              // recorded beyond the time wanted
      {good + "minute 500 X 1 1\n", "line 7"},
      {good + "minute 500 . 1 1\n", "line 7"},
      {good + "minute 500 R 1 1 1\n", "line 7"},
      {good + "minute  500 R 1 1\n", "line 7"},
      {good + std::string(kMaxCoverageFileBytes, '\n'), "longer than 65536 bytes"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text.substr(0, 200));
    // Cleared so that a reason left by the case before cannot satisfy the search below.
    why.clear();
    EXPECT_FALSE(ReadCoverageFileText(text, why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
}

TEST(CoverageRecord, AHostileFileIsRefusedInOneLineAndReplaced) {
  struct Case {
    const char* name;
    // Returns void because ASSERT_EQ, used for the pipe, needs a function without a result.
    std::function<void(const TempFolder&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"garbage", [](const TempFolder& f) { f.write("coverage.txt", "\x01\x02 not ours\n"); }, "line 1"},
      {"a link", [](const TempFolder& f) {
         f.write("elsewhere", "mervane day coverage 1\n");
         fs::create_symlink(f.path() / "elsewhere", f.path() / "coverage.txt");
       }, "is a symbolic link"},
      {"a pipe", [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f.path() / "coverage.txt").c_str(), 0600), 0); },
       "is a FIFO, not a plain file"},
      {"huge", [](const TempFolder& f) { f.write("coverage.txt", std::string(1 << 20, 'x')); }, "longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    c.make(folder);
    std::vector<std::pair<LogLevel, std::string>> lines;
    CoverageRecord record(folder.path() / "coverage.txt",
                          [&](LogLevel level, std::string_view text) { lines.emplace_back(level, text); });
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test here.
    record.load();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::kWarning);
    EXPECT_TRUE(lines[0].second.starts_with("$HST:Coverage file " + (folder.path() / "coverage.txt").string() + " refused ("))
        << lines[0].second;
    EXPECT_NE(lines[0].second.find(c.reason), std::string::npos) << lines[0].second;
    EXPECT_EQ(record.coverage().day().wantedMilliseconds(), 0);
    // The first observation after the refusal writes the file anew, and without a second line to
    // the host.
    record.observe({2027, 1, 4, At(10, 0)}, {MinuteKind::Stopped, 0, 4});
    EXPECT_EQ(lines.size(), 1u);
    // symlink_status does not follow links, so a link still standing in the file's place would
    // fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.path() / "coverage.txt")));
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "elsewhere") == (std::string(c.name) == "a link"));
    if (std::string(c.name) == "a link") {
      EXPECT_EQ(folder.read("elsewhere"), "mervane day coverage 1\n");  // the link's target is left alone
    }
  }
}

TEST(CoverageDurationText, SaysHoursAndMinutesOrMinutesAndSeconds) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 s"}, {499, "0 s"}, {40'000, "40 s"}, {100'000, "1 min 40 s"}, {120'000, "2 min"},
      {At(12, 0), "12 h"}, {At(11, 58, 30), "11 h 58 min"},
  };
  // From an hour on the seconds are cut, not rounded: 11 h 58 min 30 s reads "11 h 58 min". A
  // smaller unit that is zero is left out, as in "2 min".
  for (const auto& [ms, text] : cases) EXPECT_EQ(CoverageDurationText(ms), text) << ms;
}

}  // namespace
