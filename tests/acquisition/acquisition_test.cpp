// Acquisition on its own, with no station: a recorder of its events, a
// manual clock whose snapshot the test takes, its receive ring filled by
// hand, and a real pseudo-terminal where the device itself must go away.
#include "acquisition/acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pty_peer.h"
#include "support/lone_acquisition.h"

namespace {

constexpr char STX = 0x02;

class AcquisitionTest : public ::testing::Test, protected LoneAcquisition {
 protected:
  AcquisitionTest() {
    settings.change([](StationConfig& c) {
      c.filetime = 10;
      c.fitsenable = 1;
    });
  }

  // Puts a program of 4 channels and 1 sweep per second in force, as a load
  // does, with 10-sweep files.
  void loadSmallProgram() { putInForce(4, 1, 10); }

  // Start, until samples are stored; what that logged and reported is cleared.
  void startMeasuring() {
    ASSERT_TRUE(LoneAcquisition::startMeasuring());
    window.memo.clear();
    log.events.clear();
  }

  // Moves the clock by `seconds`, then runs the measurement phase and the watches, as phase 0 does.
  void measurementPhaseAfter(int seconds) {
    clock.advanceMilliseconds(seconds * 1000);
    readClock();
    acquisition.StepMeasurementPhase();
    acquisition.WatchReceiverLine();
  }
};

}  // namespace

TEST_F(AcquisitionTest, DataLossStopsAndRestartsTheMeasurementInThreeSteps) {
  loadSmallProgram();
  startMeasuring();
  receive("\x02" "0010002000300040" "0050006000700080" "0010");
  ASSERT_EQ(acquisition.buffers().sampleIndex, 9);
  ASSERT_EQ(acquisition.liveView().recentRawValues()[3], 0x40);
  timers.start(TimerId::AutoRestart);
  acquisition.RestartStep();
  EXPECT_EQ(acquisition.measurementState(), MeasurementState::Stopping);
  acquisition.RestartStep();
  acquisition.RestartStep();
  EXPECT_EQ(acquisition.measurementState(), MeasurementState::Starting);
  EXPECT_FALSE(timers.isRunning(TimerId::AutoRestart));
  EXPECT_EQ(acquisition.buffers().sampleIndex, 0);
  EXPECT_EQ(acquisition.liveView().recentRawValues()[3], 0);
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:Auto stop due to data loss.",
                                                      "$HST:Check RS232-connection!",
                                                      "$HST:Attempting Auto-Start"}));
}

// A loaded program: the rings and the light-curve sums start afresh, the
// buffer takes the file's size, and samples are stored again.
TEST_F(AcquisitionTest, ALoadedProgramIsPutInForceWithFreshBuffers) {
  LoadedProgram first;
  first.program.channelsPerSweep = 4;
  first.program.sweepsPerSecond = 1;
  first.program.lightcurveChannels[0] = LightcurveChannel{0, 10, 45.0f};  // a row every 10 sweeps
  first.program.lightcurveChannelCount = 1;
  first.columnsPerFile = 10;
  first.spectrogramBytes = 4 * 10;
  acquisition.PutInForce(first);
  startMeasuring();
  receive("\x02" "0010002000300040" "0050");
  ASSERT_EQ(acquisition.liveView().recentRawValues()[3], 0x40);
  ASSERT_EQ(acquisition.buffers().lightcurve.count, 2);
  acquisition.SuspendProgram();
  receive("0060");
  EXPECT_EQ(acquisition.buffers().sampleIndex, 5) << "nothing is stored while a load runs";

  LoadedProgram loaded;
  loaded.program.channelsPerSweep = 2;
  loaded.program.sweepsPerSecond = 4;
  loaded.program.channelFrequency[1] = 46.0f;
  loaded.calibration.calibrationLoaded = true;
  loaded.columnsPerFile = 40;
  loaded.spectrogramBytes = 2 * 40;
  acquisition.PutInForce(loaded);
  EXPECT_TRUE(acquisition.isProgramInForce());
  EXPECT_EQ(acquisition.liveView().recentRawValues()[3], 0);
  EXPECT_EQ(acquisition.liveView().rawWrite(), 0);
  EXPECT_EQ(acquisition.buffers().lightcurve.count, 0);
  EXPECT_EQ(acquisition.buffers().columnsPerFile, 40);
  EXPECT_EQ(acquisition.buffers().spectrogram.size(), 80u);
  EXPECT_EQ(acquisition.program().channelsPerSweep, 2);
  EXPECT_FLOAT_EQ(acquisition.program().channelFrequency[1], 46.0f);
  EXPECT_TRUE(acquisition.calibration().calibrationLoaded);
}

TEST_F(AcquisitionTest, ASampleShowingLossStartsOneRestartAndCountsIt) {
  loadSmallProgram();
  startMeasuring();
  receive(std::string(1, STX) + "0400" + "0400" + STX);
  EXPECT_TRUE(timers.isRunning(TimerId::AutoRestart));
  EXPECT_EQ(acquisition.counts().dataLossRestarts, 1u) << "one restart follows every sample that shows the loss";
}

// The first-answer watch: a receiver that never answers is given up at the
// seventh tick, with its timers stopped; one that answered stops the watch.
TEST_F(AcquisitionTest, AReceiverThatNeverAnswersIsGivenUpAtTheSeventhTick) {
  timers.start(TimerId::ReceiverWatchdog);
  timers.start(TimerId::AutoRestart);
  for (int tick = 0; tick < 6; ++tick) acquisition.WatchFirstAnswer();
  EXPECT_TRUE(log.losses.empty());
  acquisition.WatchFirstAnswer();
  EXPECT_EQ(log.losses, std::vector<ReceiverLoss>{ReceiverLoss::NoFirstAnswer});
  EXPECT_FALSE(timers.isRunning(TimerId::ReceiverWatchdog));
  EXPECT_FALSE(timers.isRunning(TimerId::AutoRestart));
  EXPECT_EQ(log.events.back(), "awaiting 6");
}

TEST_F(AcquisitionTest, AReceiverLineStopsTheFirstAnswerWatch) {
  timers.start(TimerId::ReceiverWatchdog);
  acquisition.WatchFirstAnswer();
  EXPECT_TRUE(timers.isRunning(TimerId::ReceiverWatchdog));
  receive("$CRX:Frequency program\r");
  EXPECT_TRUE(acquisition.receiverAnswered());
  acquisition.WatchFirstAnswer();
  EXPECT_FALSE(timers.isRunning(TimerId::ReceiverWatchdog));
  EXPECT_TRUE(log.losses.empty());
  EXPECT_EQ(log.events, (std::vector<std::string>{"awaiting 0", "state Receiver connected", "awaiting 1"}))
      << "no overview runs: its step goes nowhere";
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$CRX:Frequency program", "$HST:Receiver connected"}));
}

TEST_F(AcquisitionTest, ReceiverLinesTellItsFactsAndAResetRestartsUnlessItEndedAnOverview) {
  struct Case {
    bool overviewRunning;
    bool restart;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    timers.stop(TimerId::AutoRestart);
    if (c.overviewRunning) acquisition.RequestOverview();
    log.events.clear();
    receive("$CRX:Mervane V2.0\r");
    EXPECT_EQ(timers.isRunning(TimerId::AutoRestart), c.restart) << "overview " << c.overviewRunning;
    EXPECT_FALSE(acquisition.isOverviewRunning());
    EXPECT_EQ(log.count("overview ended"), c.overviewRunning ? 1 : 0);
  }
  EXPECT_EQ(acquisition.counts().receiverResets, 2u);
  EXPECT_EQ(std::ranges::count(hostMessages(), std::string("$HST:Watchdog triggered -> Reset")), 2);
  EXPECT_EQ(std::ranges::count(hostMessages(), std::string("$HST:Overview ended by a receiver reset after 0 steps")), 1);

  EXPECT_FALSE(acquisition.tunerFacts().chargePump);
  receive("$CRX:V1.8 ChargePump\r");
  EXPECT_TRUE(acquisition.tunerFacts().chargePump);
  receive("$CRX:V1.8\r");
  EXPECT_FLOAT_EQ(acquisition.tunerFacts().intermediateFrequency, 36.13f);
  EXPECT_TRUE(acquisition.tunerFacts().chargePump) << "the facts add up";
}

// Whether a FITS file is made of it is the recorder's to decide.
TEST_F(AcquisitionTest, AFileIsHandedOverWhateverTheFitsSetting) {
  loadSmallProgram();
  for (const int fitsenable : {1, 0}) {
    settings.change([&](StationConfig& c) { c.fitsenable = fitsenable; });
    log.files.clear();
    startMeasuring();
    receive("\x02" "0010002000300040" "00500060");
    acquisition.RequestStop();
    acquisition.StepMeasurement();
    acquisition.SettleHeldSamples();
    EXPECT_EQ(acquisition.buffers().sampleIndex, 0) << "the next file starts afresh";
    EXPECT_EQ(log.files, std::vector<std::optional<int>>{2}) << "two sweeps begun, [fitsenable] " << fitsenable;
    while (acquisition.measurementState() != MeasurementState::Idle) acquisition.StepMeasurement();
  }
}

// Every sweep stored whole goes to the sinks as its display bytes, stamped
// with its start on the file's time axis: a sweep period (1 s) per column
// from the file's first sample, whenever the pass that completes it runs.
TEST_F(AcquisitionTest, EachWholeSweepGoesToTheSinksWithItsTime) {
  loadSmallProgram();
  startMeasuring();
  const int d = acquisition.sampleDivisor();
  const auto bytes = [d](std::initializer_list<int> values) {
    std::vector<std::uint8_t> shown;
    for (const int v : values) shown.push_back(static_cast<std::uint8_t>(v / d % 256));
    return shown;
  };
  const std::int64_t first = snapshot.epochMilliseconds();
  receive("\x02" "0010002000300040" "0050006000700080" "0090");
  ASSERT_EQ(log.sweeps.size(), 2u) << "the third sweep is not whole yet";
  EXPECT_EQ(log.sweeps[0], (AcquisitionEventLog::Sweep{bytes({0x10, 0x20, 0x30, 0x40}), first}));
  EXPECT_EQ(log.sweeps[1], (AcquisitionEventLog::Sweep{bytes({0x50, 0x60, 0x70, 0x80}), first + 1000}));
  clock.advanceMilliseconds(250);
  readClock();
  receive("00A000B000C0");
  ASSERT_EQ(log.sweeps.size(), 3u);
  EXPECT_EQ(log.sweeps[2], (AcquisitionEventLog::Sweep{bytes({0x90, 0xA0, 0xB0, 0xC0}), first + 2000}));
}

// A receiver that sends no whole sweep (nothing, a trickle of one byte every
// 3 s, text lines only) is silent: reported and restarted once after 10 s,
// given up 120 s after its last whole sweep; one that sends a whole sweep
// again before is kept. Nothing is stored meanwhile.
TEST_F(AcquisitionTest, NoWholeSweepForTwoMinutesGivesTheReceiverUp) {
  struct Case {
    const char* what;
    std::string everyThreeSeconds;  // what the receiver sends every 3 s
    bool sweepAt110;                // a whole sweep 110 s into the spell
  };
  const Case cases[] = {
      {"quiet", "", false},
      {"trickling", "0", false},
      {"text lines only", "$CRX:U2(+12V)=12.0V\r", false},
      {"a whole sweep again", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.losses.clear();
    log.lossWords.clear();
    loadSmallProgram();
    startMeasuring();
    receive("\x02" "0010");
    int seconds = 0;
    const auto runTo = [&](int until) {
      while (seconds < until) {
        measurementPhaseAfter(1);
        if (++seconds % 3 == 0 && !c.everyThreeSeconds.empty()) receive(c.everyThreeSeconds);
      }
    };
    runTo(12);
    EXPECT_TRUE(timers.isRunning(TimerId::AutoRestart)) << "the silent receiver is restarted";
    EXPECT_FALSE(acquisition.isReceiverInContact());
    EXPECT_EQ(acquisition.receiverTrouble(), "Receiver silent for 11 s");
    runTo(110);
    if (c.sweepAt110) {
      receive("\x02" "0010002000300040");
      EXPECT_EQ(acquisition.receiverTrouble(), std::nullopt);
    }
    runTo(120);
    EXPECT_TRUE(log.losses.empty()) << "less than 120 s without a whole sweep";
    runTo(121);
    if (c.sweepAt110) {
      EXPECT_TRUE(log.losses.empty());
    } else {
      EXPECT_EQ(log.losses, std::vector<ReceiverLoss>{ReceiverLoss::EndlessQuiet});
      EXPECT_EQ(log.lossWords, std::vector<std::string>{"no whole sweep from the receiver for 120 s: the station ends"});
    }
    // The files the spells end hold no whole sweep: nothing a FITS file is made of.
    EXPECT_EQ(log.filesWithWholeSweep, 0) << "no file without a whole sweep";
    acquisition.RequestStop();
    while (acquisition.measurementState() != MeasurementState::Idle) acquisition.StepMeasurement();
    timers.stop(TimerId::AutoRestart);
    // The next case begins with whole sweeps.
    receive("\x02" "0010002000300040");
  }
}

TEST_F(AcquisitionTest, AReceiverDeviceGoneForTwoMinutesIsGivenUp) {
  std::optional<PtyPeer> receiver(std::in_place);
  ASSERT_TRUE(receiver->ok());
  const std::string device = receiver->devicePath();
  ASSERT_TRUE(acquisition.OpenPort(device));
  EXPECT_TRUE(acquisition.portOpen());
  receiver.reset();  // the adapter is pulled and never comes back
  // A pass finds the device gone; a second of passes later, reopening it fails.
  ASSERT_TRUE(WaitUntil([&] {
    acquisition.PollPort();
    return !acquisition.portOpen();
  }));
  EXPECT_EQ(acquisition.lineLosses(), 1u);
  for (int pass = 0; pass < SerialLink::kReopenPolls; ++pass) acquisition.PollPort();

  steadyMilliseconds += 119'000;
  acquisition.WatchReceiverLine();
  EXPECT_TRUE(log.losses.empty()) << "a device away for less than 120 s may still come back";
  steadyMilliseconds += 1'000;
  acquisition.WatchReceiverLine();
  EXPECT_EQ(acquisition.receiverTrouble(), "Receiver lost: device gone for 120 s");
  EXPECT_EQ(log.losses, std::vector<ReceiverLoss>{ReceiverLoss::DeviceAway});
  EXPECT_EQ(log.lossWords, std::vector<std::string>{"device " + device + " gone for 120 s (" + std::strerror(ENOENT) +
                                                    "): the station ends"});
  acquisition.ClosePort();
}
