// The spectral overview on its own, with a recorder as its sink: its
// commands, the rows it hands over, its yield display and its silence watch.
#include "acquisition/spectral_overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/lone_recorder.h"
#include "support/recording_products.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"

namespace {

StationConfig Config() {
  StationConfig c;
  c.ovspath = "ovs/";
  c.instrument = "TESTSTATION";
  c.titlecomment = "UNIT";
  return c;
}

// The step goes through its text form, so the tests feed what ReadOverviewStep makes of a receiver
// line, not a value built by hand. The frequency is at least seven characters wide with three
// decimals: 100.0 becomes "100.000" and 44.9 becomes " 44.900".
OverviewStep Step(double frequency, int millivolts) {
  char line[40];
  std::snprintf(line, sizeof line, "$CRX:%7.3f,%d", frequency, millivolts);
  return ReadOverviewStep(line);
}

struct OverviewEventLog : SpectralOverviewEvents {
  void overviewYield(unsigned percent) override { yields.push_back(percent); }
  void overviewEnded() override { ++ended; }
  std::vector<unsigned> yields;
  int ended = 0;
};

// The overview is declared last because it is built from the receiver, the snapshot, the sinks and
// the events. Members are built in the order declared and destroyed in reverse, so these exist
// before it and outlive it; keep that order when adding a member.
class SpectralOverviewTest : public ::testing::Test {
 protected:
  SpectralOverviewTest() {
    folder.makeFolder("ovs");
    lone.recorder.addProductListener(products);
  }

  // Counts messages equal to the whole text; one that merely contains it does not count.
  long Count(std::string_view text) const { return std::ranges::count(lone.messages, std::string(text)); }

  TempFolder folder;
  LoneRecorder lone{Config()};
  RecordingProducts products;
  RecordingSink receiver;
  std::vector<MeasurementSink*> sinks{&lone.recorder};
  OverviewEventLog events;
  SpectralOverview overview{
      {receiver, lone.snapshot, [this](LogLevel, std::string_view text) { lone.messages.emplace_back(text); }, sinks},
      events};
};

TEST_F(SpectralOverviewTest, ItsCommandsStartItAndItsLastStepEndsItWithItsFilesTold) {
  overview.Step(Step(100.0, 1200));
  EXPECT_TRUE(lone.messages.empty()) << "a step without a run is nobody's";
  overview.Start(4);
  EXPECT_EQ(receiver.take(), "T0\rM2\r%5\rF0045.0\rL13200\rP2\r");
  EXPECT_TRUE(overview.isRunning());
  overview.Step(Step(100.0, 1200));
  // 870.0 is the step that ends the run by itself: no other call comes between it and the checks
  // below.
  overview.Step(Step(870.0, 300));
  EXPECT_FALSE(overview.isRunning());
  EXPECT_EQ(overview.rows(), 2);
  EXPECT_EQ(events.ended, 1);
  EXPECT_EQ(Count("$HST:End spectral overview..."), 1);
  EXPECT_EQ(folder.read("ovs/OVS_TESTSTATION_UNIT_20261213_120000_04.prn"),
            "Frequency[MHz];Amplitude RX1[mV] at pwm=100;SW-version 1.25, Mervane\n100.000;1200\n870.000;300\n");
  EXPECT_EQ(products.told.size(), 1u);
  EXPECT_FALSE(overview.EndByReset()) << "no run to end";
}

TEST_F(SpectralOverviewTest, TheYieldIsToldEveryTenthPlausibleLine) {
  overview.Start(4);
  overview.Step(Step(44.9, 1200));  // below the band: not a line
  // The last frequency is 45.0 + 140 * 0.0625 = 53.75, far short of the 870.0 that ends a run, so
  // the run stays open.
  for (int i = 0; i < 141; ++i) overview.Step(Step(45.0 + i * 0.0625, 700));
  EXPECT_EQ(overview.rows(), 141);
  ASSERT_EQ(events.yields.size(), 15u) << "lines 1, 11, ..., 141";
  EXPECT_EQ(events.yields[13], 0u) << "131 lines are no percent yet";
  EXPECT_EQ(events.yields[14], 1u);
}

TEST_F(SpectralOverviewTest, TheSilenceWatchEndsTheOverviewAfterThirtySecondsWithoutAMessage) {
  struct Case {
    const char* name;
    std::int64_t stepBeforeMs;  // the clock stepped at the start (negative: back), before any wait
  };
  for (const Case c : {Case{"steady clock", 0}, Case{"clock set back", -60'000}}) {
    SCOPED_TRACE(c.name);
    lone.messages.clear();
    products.told.clear();
    events.ended = 0;
    overview.Start(4);
    // The clock is read again after it moves and before the watch looks, so that the watch judges
    // by the new time.
    const auto wait = [&](std::int64_t ms) {
      lone.clock.advanceMilliseconds(ms);
      lone.readClock();
      overview.WatchSilence();
    };
    lone.clock.stepMilliseconds(c.stepBeforeMs);
    wait(0);  // a clock set back makes the watch wait afresh from there
    wait(29'000);
    overview.Step(Step(100.0, 1200));  // the receiver is still sweeping
    // 58 s have now passed since the start but only 29 s since the last step: each step starts the
    // 30 s afresh.
    wait(29'000);
    EXPECT_TRUE(overview.isRunning());
    EXPECT_EQ(events.ended, 0);
    // 29 s + 2 s = 31 s without a step, just over the limit.
    wait(2'000);
    EXPECT_FALSE(overview.isRunning());
    EXPECT_EQ(events.ended, 1);
    EXPECT_EQ(Count("$HST:Overview ended without its last step (no receiver message for 30 s)"), 1);
    EXPECT_EQ(products.told.size(), 1u);
    wait(60'000);
    EXPECT_EQ(events.ended, 1) << "an ended overview is not watched";
  }
}

TEST_F(SpectralOverviewTest, AReceiverResetEndsTheRunWithWhatItHas) {
  overview.Start(4);
  overview.Step(Step(100.0, 1200));
  EXPECT_TRUE(overview.EndByReset());
  EXPECT_FALSE(overview.isRunning());
  EXPECT_EQ(events.ended, 1);
  // The run had not reached its last step, yet its one row still makes a product that the listener
  // is told of.
  EXPECT_EQ(Count("$HST:Overview ended by a receiver reset after 1 steps"), 1);
  EXPECT_EQ(products.told.size(), 1u);
}

}  // namespace
