// The measurement sequence from Start to acquisition and from Stop to halt,
// pass by pass, with the receiver commands it sends recorded.
#include <gtest/gtest.h>

#include "support/part_fixture.h"

namespace {

// The fixture's values come back in the expected commands and messages: 200 channels as L200,
// focus code 7 as "focuscode 07", mode '3' as "Continuous measurement". The 4 sweeps per second
// also set how many passes a stop waits before it halts.
class Measurement : public ::testing::Test, protected MeasurementParts {
 protected:
  Measurement() {
    program.channelsPerSweep = 200;
    program.sweepsPerSecond = 4;
    operating.setFocusCode(7);
    operating.setMode('3');
  }

  // Taking the three commands here also empties the recorder, so a test's next take() holds just
  // what its own passes sent.
  void passUntilEnabled() {
    step();  // idle: U2, U4, U6
    step();  // enabled
    ASSERT_EQ(receiver.take(), "U2\rU4\rU6\r");
  }
  MeasurementState state() const { return measurement.state(); }
};

}  // namespace

// The first pass after the request sends the start commands but stays in Starting. GE goes out on
// the second, and the file is started on the third, together with Measuring.
TEST_F(Measurement, StartReachesAcquisitionInThreePasses) {
  passUntilEnabled();
  measurement.RequestStart();
  step();
  EXPECT_EQ(state(), MeasurementState::Starting);
  EXPECT_EQ(receiver.take(), "FS0706\rL200\rS1\r");
  step();
  EXPECT_EQ(state(), MeasurementState::NewFile);
  EXPECT_EQ(receiver.take(), "GE\r");
  EXPECT_FALSE(measurement.isHalted());
  step();
  EXPECT_EQ(state(), MeasurementState::Measuring);
  EXPECT_TRUE(measurement.isAcquiring());
  EXPECT_EQ(measurementEvents.events, (std::vector<std::string>{"file started"}));
  const std::vector<std::string> expected = {
      "$HST:Measurement idle",      "$HST:Measurement enable",    "$HST:Param. RCU due to START",
      "$HST:Actual focuscode 07",   "$HST:Enable data transfer",  "$HST:Continuous measurement",
      "$HST:Start new FITS-file"};
  EXPECT_EQ(logged(), expected);
}

// The program is not loaded, but a load is still expected, so Start is held instead of refused.
// The five passes send nothing, and the first pass after the load sends the same commands as an
// undelayed start.
TEST_F(Measurement, StartWaitsWhileNoProgramIsLoaded) {
  measurementEvents.loaded = false;
  passUntilEnabled();
  measurement.RequestStart();
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(state(), MeasurementState::Starting);
  EXPECT_TRUE(measurementEvents.events.empty()) << "nothing gives Start and the program choice back while Start waits";
  EXPECT_EQ(receiver.take(), "");
  measurementEvents.loaded = true;
  step();
  EXPECT_EQ(receiver.take(), "FS0706\rL200\rS1\r");
}

// With loadPending false as well, waiting could not end. The request is therefore dropped on its
// first pass, and the "halted" event is what releases the controls.
TEST_F(Measurement, StartIsRefusedWhenNoProgramIsLoadedOrComing) {
  measurementEvents.loaded = false;
  measurementEvents.loadPending = false;
  passUntilEnabled();
  window.memo.clear();
  measurement.RequestStart();
  step();
  EXPECT_EQ(state(), MeasurementState::Idle);
  EXPECT_EQ(receiver.take(), "");
  EXPECT_EQ(measurementEvents.events, (std::vector<std::string>{"halted"})) << "the controls are back";
  EXPECT_EQ(logged(), std::vector<std::string>{"$HST:Start refused: no frequency program loaded"});
}

TEST_F(Measurement, AStopWhileNothingWasRecordedAsksForNoFile) {
  passUntilEnabled();
  measurement.RequestStop();
  step();
  EXPECT_EQ(state(), MeasurementState::Waiting);
  EXPECT_FALSE(measurement.isFlushRequested());
  EXPECT_FALSE(measurement.storesSamples());
}

// The wait grows with the sweep period: 250 ms at 4 sweeps per second takes 5 waiting passes, 1000
// ms at 1 sweep per second takes 17.
TEST_F(Measurement, StopHaltsAfterOneSweepPeriodOfCountedTime) {
  struct Case {
    int sweepsPerSecond;
    int waitingPasses;  // state-6 passes until the halt
  };
  for (const Case c : {Case{4, 5}, Case{1, 17}}) {
    program.sweepsPerSecond = c.sweepsPerSecond;
    // The second case begins in Idle, where the first one's halt left it, so each round has to
    // enable the measurement again and discard the commands that sends.
    step();  // idle -> enabled
    receiver.take();
    measurementEvents.events.clear();
    measurement.RequestStop();
    step();  // stop: GD
    EXPECT_EQ(receiver.take(), "GD\r");
    // Counting from 1 leaves out the last waiting pass, which is the one after the loop that must
    // send S0 and halt.
    for (int i = 1; i < c.waitingPasses; ++i) step();
    EXPECT_EQ(state(), MeasurementState::Waiting) << c.sweepsPerSecond << " sweeps per second";
    step();
    EXPECT_EQ(state(), MeasurementState::Idle) << c.sweepsPerSecond << " sweeps per second";
    EXPECT_EQ(receiver.take(), "S0\r");
    EXPECT_TRUE(measurement.isHalted());
    EXPECT_EQ(measurementEvents.events, std::vector<std::string>{"halted"}) << "the idle station's controls are back";
  }
}

TEST_F(Measurement, EndOfTransmissionHaltsAtTheNextPassButAnOldOneDoesNot) {
  startMeasuring();
  measurement.EndOfTransmission();  // seen during the measurement: cleared by the stop
  measurement.RequestStop();
  step();
  // This is the first waiting pass. At 4 sweeps per second the count alone would need five, so a
  // halt here would come from the old end of transmission, and the halt on the next pass can only
  // come from the new one.
  step();
  EXPECT_EQ(state(), MeasurementState::Waiting);
  measurement.EndOfTransmission();
  step();
  EXPECT_EQ(state(), MeasurementState::Idle);
}

// An unknown mode is still announced, with its character quoted in the message.
TEST_F(Measurement, ModeAnnouncements) {
  struct Case {
    char mode;
    const char* message;
  };
  const Case cases[] = {{'0', "$HST:Measurement idle"},       {'2', "$HST:Receiver calibration"},
                        {'3', "$HST:Continuous measurement"}, {'8', "$HST:Automatic overview"},
                        {'x', "$HST:Unsupported mode: (x)"}};
  for (const Case& c : cases) {
    window.memo.clear();
    measurement.AnnounceMode(c.mode);
    EXPECT_EQ(logged(), std::vector<std::string>{c.message});
  }
}

TEST_F(Measurement, AStopBetweenTheTwoStartPassesRestartsFromTheProgramCheck) {
  passUntilEnabled();
  measurement.RequestStart();
  step();  // FS, L, S1
  EXPECT_EQ(receiver.take(), "FS0706\rL200\rS1\r");
  measurement.RequestStop();
  for (int i = 0; i < 6; ++i) step();  // stop, five waiting passes with the halt
  ASSERT_EQ(state(), MeasurementState::Idle);
  // This pass leads from idle to enabled again, and its commands are discarded so that the next
  // take() shows the restart alone.
  step();
  receiver.take();
  measurement.RequestStart();
  step();
  // Had the sequence kept its place from the interrupted start, this pass would send GE, and the
  // receiver would begin without its parameters being set again.
  EXPECT_EQ(receiver.take(), "FS0706\rL200\rS1\r") << "the start commands come first again";
  EXPECT_EQ(state(), MeasurementState::Starting);
}
