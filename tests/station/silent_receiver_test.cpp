// A receiver that falls silent in the middle of a measurement, on the
// simulated receiver behind a real pseudo-terminal and a manual clock:
// silence is the absence of whole sweeps, so a receiver that stops talking
// and one that only trickles a byte every 3 s are alike. The station
// restarts the measurement with the receiver's parameters sent again, writes
// no file without a whole sweep, says so on its receiver line, and gives the
// receiver up after 120 s without a whole sweep (a box that closes itself
// after 60 s, then exit status 1), unless whole sweeps come again before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_window.h"
#include "support/simulated_station.h"
#include "support/station_driver.h"

namespace {

constexpr double kStallAfter = 30.0;  // s after start

struct Case {
  const char* what;
  double stallSeconds;
  bool trickles;  // one byte every 3 s during the stall, as the serial thread stores it
  bool ends;
};

// Ticks until `seconds` after the start, or until the station asked to quit;
// a trickling receiver's byte goes into the receive ring every 3 s.
void RunUntil(SimulatedStation& sim, const RecordingWindow& window, double seconds, bool trickles = false) {
  while (sim.secondsRun() < seconds && window.quitRequests == 0) {
    const int before = static_cast<int>(sim.secondsRun()) / 3;
    sim.tick();
    if (trickles && static_cast<int>(sim.secondsRun()) / 3 != before) StationDriver(sim.station()).ReceiveBytes("7");
  }
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files += entry.path().extension() == ".fit";
  }
  return files;
}

TEST(SilentReceiver, IsRestartedWithItsParametersAndEndsTheStationAfter120Seconds) {
  const Case cases[] = {{"silent for good", 900.0, false, true},
                        {"trickling for good", 900.0, true, true},
                        {"sending again after 60 s", 60.0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWindow window;
    SimulatorSettings receiver;
    receiver.stallAfter = kStallAfter;
    receiver.stallSeconds = c.stallSeconds;
    SimulatedStation sim(window, {2026, 12, 13, 12, 0, 0, 0}, receiver,
                         static_cast<int>(TimerPeriod(TimerId::Main).count()));
    ASSERT_TRUE(sim.ok());
    Station& station = sim.station();
    station.RequestManual();
    station.RequestStart();
    RunUntil(sim, window, kStallAfter);
    ASSERT_TRUE(station.isAcquiring());
    EXPECT_EQ(station.status().receiverLine, "Receiver connected");
    const std::size_t sentBeforeStall = sim.sentToReceiver().size();
    const std::filesystem::path data = sim.folder().path() / "data";

    RunUntil(sim, window, kStallAfter + 12, c.trickles);
    EXPECT_EQ(station.status().receiverLine, "Receiver silent for 11 s");
    // The file up to the stall is written; no file follows without a whole sweep.
    const std::size_t filesAtTheStall = FilesIn(data);
    // The restart: stop, then start with the parameters sent again.
    RunUntil(sim, window, kStallAfter + 25, c.trickles);
    const std::string restartCommands = sim.sentToReceiver().substr(sentBeforeStall);
    EXPECT_NE(restartCommands.find("D0\r"), std::string::npos) << restartCommands;
    EXPECT_NE(restartCommands.find("GE\r"), std::string::npos) << restartCommands;
    EXPECT_TRUE(station.isAcquiring());
    std::vector<std::string> lines = window.memoTexts();
    EXPECT_EQ(Count(lines, "$HST:Receiver silent: file closed, parameters sent again, measurement restarts"), 1);

    RunUntil(sim, window, kStallAfter + 118, c.trickles);
    EXPECT_TRUE(window.boxes.empty()) << "less than 120 s without a whole sweep";
    if (c.ends) EXPECT_EQ(FilesIn(data), filesAtTheStall) << "no file without a whole sweep";
    RunUntil(sim, window, kStallAfter + 125, c.trickles);
    lines = window.memoTexts();
    EXPECT_EQ(Count(lines, "$HST:No whole sweep from the receiver for 10 s"), 1) << "one quiet spell, across the restart";
    EXPECT_EQ(Count(lines, "$HST:Whole sweeps from the receiver again"), c.ends ? 0 : 1);
    const std::string givenUp = "no whole sweep from the receiver for 120 s: the station ends";
    EXPECT_EQ(Count(lines, "$HST:Receiver given up: " + givenUp), c.ends ? 1 : 0);
    if (c.ends) {
      ASSERT_EQ(window.boxes.size(), 1u);
      EXPECT_EQ(window.boxes[0].text, givenUp);
      EXPECT_EQ(window.quitRequests, 0) << "the box is shown first";
      sim.clock().advanceMilliseconds(60'000);
      station.TimerFired(TimerId::BoxClose);
      EXPECT_EQ(window.quitRequests, 1);
      EXPECT_EQ(window.lastExitStatus, 1) << "so that the service manager starts the station again";
      EXPECT_EQ(window.memoTexts().back(), "$HST:This application closed");
    } else {
      // What the receiver sent after the restart may belong to the sweep it
      // was in: the measurement starts afresh once more, and records on.
      EXPECT_EQ(Count(lines, "$HST:Samples after the silence may be out of step: file closed, measurement restarts"),
                1);
      EXPECT_EQ(Count(lines, "$HST:Attempting Auto-Start"), 2);
      EXPECT_TRUE(station.isAcquiring());
      EXPECT_EQ(station.status().receiverLine, "Receiver connected");
      station.RequestClose();
      EXPECT_GT(FilesIn(data), filesAtTheStall) << "the file since the restart is written at the close";
    }
  }
}

}  // namespace
