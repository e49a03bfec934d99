// The station's burst search over a short simulated scene with one type III
// burst: its event list, host lines, metrics and report, and mervane-events
// over the station's own files giving the same list; with [detect]=0 none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "detector/event_list.h"
#include "detector/utc_time.h"
#include "products/fits_test_support.h"
#include "rxsim/scene.h"
#include "support/burst_scene.h"
#include "support/fits_files.h"
#include "support/prometheus_text.h"
#include "support/silent_window.h"
#include "support/simulated_station.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = MERVANE_BINARY_DIR "/bin/mervane-events";
// Relative to the station folder; the date is that of the simulated clock which RunScene starts.
constexpr const char* kEventList = "data/WEEK_20270104_events.txt";

// Keeps a copy of the newest report only, each one replacing the last; empty until the first
// arrives.
class LastReport : public StationReportListener {
 public:
  void stationReported(const StationReport& report) override { last = report; }
  std::optional<StationReport> last;
};

// What a station left in its folder after the scene, and what it reported.
struct SceneRun {
  // Owned by the run, so the files can still be read after RunScene has returned and its simulated
  // station is gone.
  std::unique_ptr<ScratchFolder> folder;  // a copy of the station folder
  SceneEvent burst;
  std::optional<StationReport> report;  // the last before the station closed
};

// Runs one whole recording, from manual start to close, and hands back its files, burst and last
// report. `detect` is station-file text put directly before the metrics key, so unless empty it
// must end in a newline.
SceneRun RunScene(const std::string& detect) {
  SceneRun run;
  // Also fills run.burst, which the tests later compare with what the station found.
  const SimulatorSettings receiver = ReceiverWithABurst(run.burst);
  SilentWindow window;
  SimulatedStation sim(window, {2027, 1, 4, 12, 0, 0, 0}, receiver, SimulatedStation::kTickMilliseconds,
                       Program200(), detect + "[metricsfile]=station.prom\n");
  EXPECT_TRUE(sim.ok());
  LastReport reports;
  sim.station().addReportListener(reports);
  sim.station().RequestManual();
  sim.station().RequestStart();
  while (sim.secondsRun() < 330) sim.tick();
  sim.station().RequestStop();
  // A few more ticks let the station act on the stop before its report and files are taken.
  for (int i = 0; i < 20; ++i) sim.tick();
  run.report = reports.last;
  // Closed before the copy, so that what the station writes on closing is in the copied folder
  // too.
  sim.station().RequestClose();
  run.folder = std::make_unique<ScratchFolder>();
  fs::copy(sim.folder().path(), run.folder->path(), fs::copy_options::recursive);
  return run;
}

// A file that cannot be opened gives an empty string, not an error.
std::string Text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The host log's lines, without their date and time.
std::vector<std::string> HostLogTexts(const fs::path& folder) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    // Lines are kept whole, with whatever stands before the text, so callers compare the end of a
    // line or search within it. Folder order is unspecified, so lines of different files may not
    // be in order of time.
    for (std::string line; std::getline(in, line);) texts.push_back(line);
  }
  return texts;
}

// The scene is simulated once for the whole suite, as 330 s of ticks are too much to repeat for
// each test. The tests share run_ and must only read from it; a change to its folder would reach
// the tests that run later.
class BurstWatchStation : public testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new SceneRun(RunScene("")); }
  static void TearDownTestSuite() { delete run_; }
  static fs::path at(const char* name) { return run_->folder->path() / name; }
  static inline SceneRun* run_ = nullptr;
};

TEST_F(BurstWatchStation, ListsTheBurstTheReceiverSentInTheDaysEventList) {
  const EventListRead read = ReadEventList(at(kEventList));
  ASSERT_TRUE(read.list) << read.error;
  ASSERT_FALSE(read.list->headings.empty());
  EXPECT_EQ(read.list->headings[0].station, "WEEK");
  EXPECT_EQ(read.list->headings[0].program, "FRQ00001.CFG");
  EXPECT_EQ(read.list->headings[0].channels, 200);
  EXPECT_TRUE(Text(at(kEventList)).starts_with("# burst candidates of WEEK on 2027-01-04 (UTC), program FRQ00001.CFG, "));
  std::vector<BurstEvent> bursts;
  // Single-type events may stand in the list beside the burst; exactly one event of another type
  // is expected.
  std::ranges::copy_if(read.list->events, std::back_inserter(bursts),
                       [](const BurstEvent& e) { return e.type != BurstType::SINGLE; });
  ASSERT_EQ(bursts.size(), 1u) << Text(at(kEventList));
  const BurstEvent& e = bursts[0];
  EXPECT_EQ(e.type, BurstType::III);
  // Start as seconds since midnight, the measure burst.start uses: a start at 12:01:40 would be
  // 43300.
  EXPECT_NEAR(static_cast<double>(e.startMs - EpochMsOfDate(2027, 1, 4)) / 1000.0, run_->burst.start, 1.5);
  EXPECT_NEAR(e.highMHz, run_->burst.highMHz, 10);
  // A type III burst drifts from high to low frequencies, hence the negative sign.
  EXPECT_LT(e.driftMHzPerS, 0);
}

// Each event's host line, as worded, logged at most 10 s (and the log's
// second) after the event's end; the report lists today's events.
TEST_F(BurstWatchStation, SaysEachEventInTheHostLogWithinTenSecondsOfItsEnd) {
  const EventListRead read = ReadEventList(at(kEventList));
  ASSERT_TRUE(read.list) << read.error;
  ASSERT_FALSE(read.list->events.empty());
  const std::vector<std::string> log = HostLogTexts(at("log"));
  for (const BurstEvent& e : read.list->events) {
    const std::string line = BurstHostLine(e);
    const auto logged = std::ranges::find_if(log, [&](const std::string& l) { return l.ends_with(line); });
    ASSERT_NE(logged, log.end()) << line;
    // "yyyy-mm-dd,hh:mm:ss,..." or "hh:mm:ss ..." : the first hh:mm:ss in the line
    const std::size_t colon = logged->find(':');
    // Two digits must stand before the colon, else the substr below would start out of range.
    ASSERT_GE(colon, 2u) << *logged;
    // With "12:03:07" the colon is at 2, so the hour is read from 0, the minute from 3 and the
    // second from 6.
    const int h = std::stoi(logged->substr(colon - 2, 2)), m = std::stoi(logged->substr(colon + 1, 2)),
              s = std::stoi(logged->substr(colon + 4, 2));
    // Milliseconds since the epoch, as in the event: 12:03:07 adds 43387000 to the day's start.
    const std::int64_t loggedMs = EpochMsOfDate(2027, 1, 4) + ((h * 60LL + m) * 60 + s) * 1000;
    EXPECT_LE(loggedMs - e.endMs, 11000) << *logged;
    // The log tells whole seconds, so a line written just after the event's end can seem up to a
    // second earlier than it.
    EXPECT_GE(loggedMs - e.endMs, -1000) << *logged;
  }
  ASSERT_TRUE(run_->report);
  const std::vector<StationFacts::Event>& today = run_->report->facts.eventsToday;
  // Must hold before today[0] is read; the list itself was found not empty above.
  ASSERT_EQ(today.size(), read.list->events.size());
  const BurstEvent& first = read.list->events[0];
  EXPECT_EQ(today[0].startEpochMilliseconds, first.startMs);
  // The report's text is the host line without its fixed beginning.
  EXPECT_EQ("$HST:Burst candidate " + today[0].text, BurstHostLine(first));
}

TEST_F(BurstWatchStation, CountsTheEventsByTypeInTheMetrics) {
  const EventListRead read = ReadEventList(at(kEventList));
  ASSERT_TRUE(read.list) << read.error;
  const ParsedMetrics metrics = Parse(Text(at("station.prom")));
  EXPECT_EQ(metrics.errors, std::vector<std::string>{});
  EXPECT_EQ(metrics.types.at("mervane_events_total"), "counter");
  for (const BurstType type : {BurstType::III, BurstType::II, BurstType::IV, BurstType::SINGLE, BurstType::UNCLF}) {
    const std::string name = std::string(BurstTypeName(type));
    const auto found = std::ranges::count(read.list->events, type, &BurstEvent::type);
    // at() throws when a sample is missing, so a type with no events must still be written, with
    // 0.
    EXPECT_EQ(metrics.samples.at("mervane_events_total{station=\"WEEK\",type=\"" + name + "\"}"),
              static_cast<double>(found))
        << name;
  }
  // The start of the last listed event, not its end, turned from milliseconds into seconds.
  EXPECT_EQ(metrics.samples.at("mervane_last_event_timestamp_seconds{station=\"WEEK\"}"),
            static_cast<double>(read.list->events.back().startMs) / 1000.0);
  // The gauge holds one current value, so it is compared with the newest heading.
  EXPECT_EQ(metrics.samples.at("mervane_masked_channels{station=\"WEEK\"}"),
            read.list->headings.back().maskedChannels);
}

TEST_F(BurstWatchStation, TheToolFindsTheSameRowsInTheStationsFiles) {
  const std::vector<fs::path> files = FitsFilesIn(at("data"));
  ASSERT_GE(files.size(), 5u);
  std::string command = kTool;
  // Quoted, so that the shell takes each path as one argument.
  for (const fs::path& f : files) command += " '" + f.string() + "'";
  const auto [status, out] = RunCommand(command + " 2>/dev/null");
  EXPECT_EQ(status, 0);
  // The whole output is compared, headings included, so both must word and order the list alike;
  // error output was dropped above.
  EXPECT_EQ(out, Text(at(kEventList)));
}

TEST(BurstWatchStationOff, FindsNothingWithDetectZero) {
  const SceneRun run = RunScene("[detect]=0\n");
  EXPECT_FALSE(fs::exists(run.folder->path() / kEventList));
  for (const std::string& line : HostLogTexts(run.folder->path() / "log")) {
    EXPECT_EQ(line.find("Burst candidate"), std::string::npos) << line;
  }
  const ParsedMetrics metrics = Parse(Text(run.folder->path() / "station.prom"));
  EXPECT_EQ(metrics.types.count("mervane_events_total"), 0u);
  // Without this the check before it would also pass on a missing metrics file, which Text() reads
  // as empty.
  EXPECT_EQ(metrics.types.count("mervane_sweeps_total"), 1u) << "the file is there";
  ASSERT_TRUE(run.report);
  EXPECT_TRUE(run.report->facts.eventsToday.empty());
}

}  // namespace
