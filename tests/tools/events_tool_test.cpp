// mervane-events over the files a station wrote while the simulated receiver
// played a scene with a type III burst.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "detector/event_list.h"
#include "detector/utc_time.h"
#include "products/fits_test_support.h"
#include "rxsim/scene.h"
#include "support/fits_files.h"
#include "support/silent_window.h"
#include "support/simulated_station.h"

namespace {

// MERVANE_BINARY_DIR must expand to a string literal, since the path is joined to it by the
// compiler.
const std::string kTool = MERVANE_BINARY_DIR "/bin/mervane-events";
// Seconds of the day, 43200, the scale on which the scene and the simulated receiver count time.
constexpr double kNoon = 12 * 3600;

// The demo station's program: 200 channels from 45 to 870 MHz, 4 sweeps a second.
std::string Program200() {
  std::string text =
      "[number_of_measurements_per_sweep]=200\n[number_of_sweeps_per_second]=4\n"
      "[external_lo]=0.0\n[on_line_testpoint_number]=100\n";
  char line[40];
  for (int k = 1; k <= 200; ++k) {
    // The step is 825 / 199, about 4.146 MHz, because 200 channels have 199 gaps: k = 1 gives
    // 45.000 and k = 200 gives 870.000.
    std::snprintf(line, sizeof line, "[%04d]=%.3f,0\n", k, 45.0 + (k - 1) * 825.0 / 199);
    text += line;
  }
  return text;
}

// A seed whose first type III burst after noon starts a few minutes in.
std::uint32_t SeedWithBurstAt(double from, double to, SceneEvent& burst) {
  for (std::uint32_t seed = 1;; ++seed) {
    const Scene scene({.typeIII = 12}, seed);
    const auto events = scene.eventsStarting(kNoon, kNoon + 600);
    if (!events.empty() && events[0].start >= from && events[0].start <= to) {
      burst = events[0];
      return seed;
    }
  }
}

struct ToolRun {
  int status;
  std::string out, err;
};

// RunCommand hands back a status and one text, so stderr goes through a file in `scratch`,
// overwritten by each run. Paths are wrapped in single quotes for the shell and must not contain
// one.
ToolRun Tool(const std::vector<std::filesystem::path>& files, const std::filesystem::path& scratch) {
  std::string command = kTool;
  for (const auto& f : files) command += " '" + f.string() + "'";
  const std::filesystem::path err = scratch / "stderr.txt";
  const auto [status, out] = RunCommand("(" + command + " 2>'" + err.string() + "')");
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  return {status, out, text.str()};
}

// The recording is made once, in SetUpTestSuite, and shared by the tests through static pointers.
// Tests therefore work on copies of `files_` and leave the recorded files as they are.
class EventsTool : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SceneEvent burst;
    const std::uint32_t seed = SeedWithBurstAt(kNoon + 100, kNoon + 200, burst);
    burst_ = new SceneEvent(burst);
    SimulatorSettings receiver;
    receiver.seed = seed;
    receiver.secondsOfDayAtStart = kNoon;
    // Same strengths and seed as in the search, so the scene played holds the event kept in
    // `burst_`.
    receiver.scene = std::make_shared<const Scene>(SceneStrengths{.typeIII = 12}, seed);
    SilentWindow window;
    SimulatedStation sim(window, {2027, 1, 4, 12, 0, 0, 0}, receiver, SimulatedStation::kTickMilliseconds,
                         Program200());
    ASSERT_TRUE(sim.ok());
    // SimulatedStation's constructor requested automatic operation, so manual is requested before
    // the start.
    sim.station().RequestManual();
    sim.station().RequestStart();
    while (sim.secondsRun() < 330) sim.tick();
    sim.station().RequestStop();
    // Twenty more ticks, 6.8 simulated seconds, let the station carry out the stop before its
    // files are collected.
    for (int i = 0; i < 20; ++i) sim.tick();
    files_ = new std::vector<std::filesystem::path>(FitsFilesIn(sim.folder().path() / "data"));
    scratch_ = new ScratchFolder;
    // The station's folder belongs to `sim`, which ends with this function, so the files are
    // copied out first and only then are the paths changed to the copies.
    for (const auto& f : *files_) std::filesystem::copy_file(f, scratch_->path() / f.filename());
    for (auto& f : *files_) f = scratch_->path() / f.filename();
  }
  static void TearDownTestSuite() {
    delete files_;
    delete scratch_;
    delete burst_;
  }

  static inline SceneEvent* burst_ = nullptr;
  static inline std::vector<std::filesystem::path>* files_ = nullptr;
  static inline ScratchFolder* scratch_ = nullptr;
};

TEST_F(EventsTool, FindsTheBurstTheReceiverSentInTheStationsFiles) {
  ASSERT_GE(files_->size(), 4u);
  const ToolRun run = Tool(*files_, scratch_->path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const EventListRead read = ParseEventList(run.out);
  ASSERT_TRUE(read.list) << read.error << "\n" << run.out;
  ASSERT_FALSE(read.list->headings.empty());
  const EventListHeading& heading = read.list->headings[0];
  // The instrument name SimulatedStation writes into its station file.
  EXPECT_EQ(heading.station, "WEEK");
  EXPECT_EQ(heading.program, "FRQ00001.CFG");
  EXPECT_EQ(heading.channels, 200);
  EXPECT_EQ(heading.maskedChannels, 8);  // the housekeeping positions
  EXPECT_TRUE(run.out.starts_with("# burst candidates of WEEK on 2027-01-04 (UTC), program FRQ00001.CFG, "));

  std::vector<BurstEvent> bursts;
  for (const BurstEvent& e : read.list->events) {
    if (e.type != BurstType::SINGLE) bursts.push_back(e);
  }
  ASSERT_EQ(bursts.size(), 1u) << run.out;
  const BurstEvent& e = bursts[0];
  // Event times are epoch milliseconds; less midnight and divided by 1000 they become seconds of
  // the day like `burst_->start`, so 12:02:00 is 43320.
  const std::int64_t midnight = EpochMsOfDate(2027, 1, 4);
  EXPECT_EQ(e.type, BurstType::III);
  // The station stamps a file with the tick that stored its first sample.
  EXPECT_NEAR(static_cast<double>(e.startMs - midnight) / 1000.0, burst_->start, 1.5) << run.out;
  EXPECT_NEAR(e.highMHz, burst_->highMHz, 10);
  // With the lowest eight channels masked, the ninth is the lowest usable one: 45 + 8 × 825 / 199
  // = 78.17 MHz. A burst reaching lower is seen only down to there.
  EXPECT_NEAR(e.lowMHz, std::max(burst_->lowMHz, 78.2), 10);  // below 78 MHz: housekeeping channels
  // Type III bursts drift from high to low frequency, hence the negative sign.
  EXPECT_LT(e.driftMHzPerS, 0);
  EXPECT_GE(e.peakSigma, 8);
}

TEST_F(EventsTool, TakesTheFilesInTimeOrderWhateverOrderTheyAreNamedIn) {
  const ToolRun inOrder = Tool(*files_, scratch_->path());
  std::vector<std::filesystem::path> reversed(files_->rbegin(), files_->rend());
  const ToolRun run = Tool(reversed, scratch_->path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, inOrder.out);
}

TEST_F(EventsTool, NamesAFileItCannotReadAndListsTheOthers) {
  const std::filesystem::path bad = scratch_->path() / "bad.fit";
  // A lone header fragment, far short of a 2880-byte FITS block. The temporary stream closes at
  // the end of this statement, so the text is on disk before the tool runs.
  std::ofstream(bad) << "SIMPLE  =                    T";
  std::vector<std::filesystem::path> files = *files_;
  // Placed second, with good files after it, so the tool has to carry on past the failure; this
  // needs at least one recorded file.
  files.insert(files.begin() + 1, bad);
  files.push_back(scratch_->path() / "missing.fit");
  const ToolRun run = Tool(files, scratch_->path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("mervane-events: " + bad.string() + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("missing.fit: no such file"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, Tool(*files_, scratch_->path()).out);
}

TEST(EventsToolCommandLine, AWrongCommandLineIsStatusTwo) {
  // No files at all, then an unknown option; both give 2, distinct from the 1 for unreadable
  // files.
  for (const char* arguments : {"", " --frobnicate x.fit"}) {
    EXPECT_EQ(RunCommand(kTool + arguments).first, 2) << arguments;
  }
  EXPECT_EQ(RunCommand(kTool + " --help").first, 0);
}

}  // namespace
