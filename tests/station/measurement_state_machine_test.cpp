// The measurement sequence from Start to acquisition and from Stop to halt,
// pass by pass, with the receiver commands read at a real pseudo-terminal.
#include <gtest/gtest.h>

#include "support/pty_peer.h"
#include "support/station_fixture.h"

namespace {

// Holds a station whose serial link is opened on a pseudo-terminal. Each pass() is one step of the
// state machine, and the commands it sends are read back from receiver_ in the order they were
// written.
class Measurement : public StationFixture {
 protected:
  void SetUp() override {
    writeStationFile();
    Station& s = makeStation();
    ASSERT_TRUE(receiver_.ok());
    ASSERT_TRUE(s.link.OpenPort(receiver_.devicePath()));
    s.program.channelsPerSweep = 200;
    s.program.sweepsPerSecond = 4;
    s.config.focuscode = 7;
    s.config.mmode = '3';
  }

  void pass() { station_->measurement.StepMeasurement(); }
  // Brings a new station from state 0 to state 1 and takes the three U commands off the line, so
  // that the next read in a test begins with the commands of Start.
  void passUntilEnabled() {
    pass();  // idle: U2, U4, U6
    pass();  // enabled
    ASSERT_EQ(receiver_.readUntil("U6\r"), "U2\rU4\rU6\r");
  }

  PtyPeer receiver_;
};

}  // namespace

// The start is spread over passes: the first sends the settings and leaves state 2, the second
// sends GE and leaves state 3, the third opens the acquisition in state 4. The 200 in L200 is
// channelsPerSweep and the 07 after FS is the focus code, padded to two digits.
TEST_F(Measurement, StartReachesAcquisitionInThreePasses) {
  Station& s = *station_;
  s.loader.programLoaded = true;
  passUntilEnabled();
  s.StartButtonClick();
  pass();
  EXPECT_EQ(s.measurement.MainState, 2);
  EXPECT_EQ(receiver_.readUntil("S1\r"), "FS0706\rL200\rS1\r");
  pass();
  EXPECT_EQ(s.measurement.MainState, 3);
  EXPECT_EQ(receiver_.readUntil("GE\r"), "GE\r");
  EXPECT_FALSE(s.measurement.startCommandsPending);
  pass();
  EXPECT_EQ(s.measurement.MainState, 4);
  EXPECT_TRUE(s.measurement.acquiring);
  EXPECT_TRUE(window_.isEnabled(Widget::StopButton));
  EXPECT_FALSE(window_.isEnabled(Widget::StartButton));
  const auto messages = hostMessages();
  const std::vector<std::string> expected = {
      "$HST:Measurement idle",      "$HST:Measurement enable",    "$HST:Param. RCU due to START",
      "$HST:Actual focuscode 07",   "$HST:Enable data transfer",  "$HST:Continuous measurement",
      "$HST:Start new FITS-file"};
  EXPECT_EQ(messages, expected);
}

// State 2 is held without sending anything until programLoaded is set. Both buttons are already
// disabled during that wait, and the pass after the load sends the full set of start commands.
TEST_F(Measurement, StartWaitsWhileNoProgramIsLoaded) {
  Station& s = *station_;
  passUntilEnabled();
  s.StartButtonClick();
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(s.measurement.MainState, 2);
  EXPECT_FALSE(window_.isEnabled(Widget::StartButton));
  EXPECT_FALSE(window_.isEnabled(Widget::EEPROMButton));
  EXPECT_EQ(receiver_.readAvailable(), "");
  s.loader.programLoaded = true;
  pass();
  EXPECT_EQ(receiver_.readUntil("S1\r"), "FS0706\rL200\rS1\r");
}

TEST_F(Measurement, StopHaltsAfterOneSweepPeriodOfCountedTime) {
  struct Case {
    int sweepsPerSecond;
    int waitingPasses;  // state-6 passes until the halt
  };
  // The wait grows with the sweep period: 250 ms at 4 sweeps per second takes 5 passes, 1000 ms at
  // 1 sweep per second takes 17. The test never moves the clock, so the passes alone make up the
  // time.
  for (const Case c : {Case{4, 5}, Case{1, 17}}) {
    Station& s = *station_;
    s.program.sweepsPerSecond = c.sweepsPerSecond;
    s.measurement.MainState = 1;
    s.StopButtonClick();
    pass();  // stop: GD
    EXPECT_EQ(receiver_.readUntil("GD\r"), "GD\r");
    // Runs all waiting passes but the last: four of the five at 4 sweeps per second. The state
    // must still be 6 after them, and the single pass that follows must halt.
    for (int i = 1; i < c.waitingPasses; ++i) pass();
    EXPECT_EQ(s.measurement.MainState, 6) << c.sweepsPerSecond << " sweeps per second";
    pass();
    EXPECT_EQ(s.measurement.MainState, 0) << c.sweepsPerSecond << " sweeps per second";
    EXPECT_EQ(receiver_.readUntil("S0\r"), "S0\r");
    EXPECT_TRUE(s.measurement.startCommandsPending);
    EXPECT_TRUE(window_.isEnabled(Widget::StartButton));
    EXPECT_TRUE(window_.isEnabled(Widget::EEPROMButton));
    EXPECT_TRUE(window_.isEnabled(Widget::Overview));
    EXPECT_FALSE(window_.isEnabled(Widget::StopButton));
  }
}

TEST_F(Measurement, EndOfTransmissionHaltsAtTheNextPassButAnOldOneDoesNot) {
  Station& s = *station_;
  s.measurement.MainState = 4;
  s.measurement.eotSeen = true;  // seen during the measurement: cleared by the stop
  s.StopButtonClick();
  // The first pass carries out the stop and the second is a waiting pass. A flag left over from
  // the measurement would make that second pass halt, and the state would be 0 instead of 6.
  pass();
  pass();
  EXPECT_EQ(s.measurement.MainState, 6);
  s.measurement.eotSeen = true;
  // This is only the second waiting pass of the five that 4 sweeps per second would need, so the
  // halt comes from the flag and not from the counted time.
  pass();
  EXPECT_EQ(s.measurement.MainState, 0);
}

TEST_F(Measurement, ModeAnnouncements) {
  struct Case {
    char mode;
    const char* message;
  };
  const Case cases[] = {{'0', "$HST:Measurement idle"},       {'2', "$HST:Receiver calibration"},
                        {'3', "$HST:Continuous measurement"}, {'8', "$HST:Automatic overview"},
                        {'x', "$HST:Unsupported mode: (x)"}};
  for (const Case& c : cases) {
    window_.memo.clear();
    station_->config.mmode = c.mode;
    station_->measurement.AnnounceMode(c.mode);
    EXPECT_EQ(hostMessages(), std::vector<std::string>{c.message});
  }
}

TEST_F(Measurement, StatusLinesOnEvenSeconds) {
  Station& s = *station_;
  s.measurement.MainState = 4;
  clock_.set({2026, 12, 13, 12, 0, 1, 0});
  // The station works from its snapshot, so setting the clock has to be followed by taking a new
  // one. Second 1 is odd and leaves the label empty; second 2 fills both.
  TakeClockSnapshot(clock_, s.clockSnapshot);
  pass();
  EXPECT_EQ(window_.caption(Widget::InfoLabel8), "");
  clock_.set({2026, 12, 13, 12, 0, 2, 0});
  TakeClockSnapshot(clock_, s.clockSnapshot);
  pass();
  EXPECT_EQ(window_.caption(Widget::InfoLabel8), "Statemachine mainstate = 4/6");
  EXPECT_EQ(window_.caption(Widget::InfoLabel13), "Measurement code = 3");
}

TEST_F(Measurement, AStopBetweenTheTwoStartPassesRestartsFromTheProgramCheck) {
  Station& s = *station_;
  s.loader.programLoaded = true;
  passUntilEnabled();
  s.StartButtonClick();
  pass();  // FS, L, S1
  EXPECT_EQ(receiver_.readUntil("S1\r"), "FS0706\rL200\rS1\r");
  s.StopButtonClick();
  // One stop pass and the five waiting passes of 4 sweeps per second make six. The halt makes the
  // start commands pending again, which is why the next Start does not go on with GE.
  for (int i = 0; i < 6; ++i) pass();  // stop, five waiting passes with the halt
  ASSERT_EQ(s.measurement.MainState, 0);
  pass();
  // Reads past what the stop, the halt and the idle pass sent, so that the next read starts at FS.
  receiver_.readUntil("U6\r");
  s.StartButtonClick();
  pass();
  EXPECT_EQ(receiver_.readUntil("S1\r"), "FS0706\rL200\rS1\r") << "the start commands come first again";
  EXPECT_EQ(s.measurement.MainState, 2);
}
