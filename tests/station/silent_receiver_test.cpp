// A receiver that falls silent in the middle of a measurement, on the
// simulated receiver behind a real pseudo-terminal and a manual clock: the
// station restarts the measurement with the receiver's parameters sent
// again, and ends with exit status 1 when the receiver stays silent for
// 120 s, unless it sends again before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/recording_window.h"
#include "support/simulated_station.h"

namespace {

constexpr double kStallAfter = 30.0;  // s after start

struct Case {
  const char* what;
  double stallSeconds;
  bool ends;
};

// Ticks until `seconds` after the start, or until the station asked to quit.
void RunUntil(SimulatedStation& sim, const RecordingWindow& window, double seconds) {
  while (sim.secondsRun() < seconds && window.quitRequests == 0) sim.tick();
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

TEST(SilentReceiver, IsRestartedWithItsParametersAndEndsTheStationAfter120Seconds) {
  const Case cases[] = {{"silent for good", 900.0, true}, {"sending again after 60 s", 60.0, false}};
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
    const std::size_t sentBeforeStall = sim.sentToReceiver().size();

    // The restart: stop, then start with the parameters sent again.
    RunUntil(sim, window, kStallAfter + 25);
    const std::string restartCommands = sim.sentToReceiver().substr(sentBeforeStall);
    EXPECT_NE(restartCommands.find("D0\r"), std::string::npos) << restartCommands;
    EXPECT_NE(restartCommands.find("GE\r"), std::string::npos) << restartCommands;
    EXPECT_TRUE(station.isAcquiring());
    std::vector<std::string> lines = window.memoTexts();
    EXPECT_EQ(Count(lines, "$HST:Receiver silent: file closed, parameters sent again, measurement restarts"), 1);
    EXPECT_EQ(Count(lines, "$HST:Attempting Auto-Start"), 1);

    RunUntil(sim, window, kStallAfter + 118);
    EXPECT_EQ(window.quitRequests, 0) << "less than 120 s of silence";
    RunUntil(sim, window, kStallAfter + 125);
    lines = window.memoTexts();
    EXPECT_EQ(window.quitRequests, c.ends ? 1 : 0);
    EXPECT_EQ(Count(lines, "$HST:No data from the receiver for 10 s"), 1) << "one quiet spell, across the restart";
    EXPECT_EQ(Count(lines, "$HST:No data from the receiver for 120 s: the station ends"), c.ends ? 1 : 0);
    EXPECT_EQ(Count(lines, "$HST:Data from the receiver again"), c.ends ? 0 : 1);
    if (c.ends) {
      EXPECT_EQ(window.lastExitStatus, 1) << "so that the service manager starts the station again";
      EXPECT_EQ(lines.back(), "$HST:This application closed");
    } else {
      // What the receiver sent after the restart may belong to the sweep it
      // was in: the measurement starts afresh once more, and records on.
      EXPECT_EQ(Count(lines, "$HST:Samples after the silence may be out of step: file closed, measurement restarts"),
                1);
      EXPECT_EQ(Count(lines, "$HST:Attempting Auto-Start"), 2);
      EXPECT_TRUE(station.isAcquiring());
      station.RequestClose();
    }
  }
}

}  // namespace
