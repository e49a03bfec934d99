/*
 * Drives the simulated receiver with command strings at chosen times and checks the bytes it
 * returns. The tests call step() with a time in seconds that never goes back; it returns what has
 * become due by then, so no test has to wait. A recorder passed to the constructor logs each
 * sample sent, and the tests compare this log with the stream decoded by Sweeps() or with the
 * signal model. Most streaming tests set 1000 samples per second, so a time in milliseconds is
 * also a count of samples, and an extra half millisecond keeps clear of rounding at a sample's
 * edge.
 */
#include "rxsim/receiver_simulator.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The defaulted comparison lets a test check sweep, channel and value in one EXPECT_EQ.
struct Sample {
  std::uint64_t sweep;
  int channel;
  std::uint16_t value;
  bool operator==(const Sample&) const = default;
};

// Keeps the samples in the order sent and ignores the other events. The simulator holds only a
// pointer to it, so the log must outlive the simulator.
class SampleLog : public SimulatorRecorder {
 public:
  void received(std::string_view) override {}
  void sentText(std::string_view) override {}
  void sweepStarted(std::uint64_t, int) override {}
  void sampleSent(std::uint64_t sweep, int channel, std::uint16_t value) override {
    samples.push_back({sweep, channel, value});
  }
  std::vector<Sample> samples;
};

// The samples in a stream of STX-led groups of four hex digits, as the
// station's decoder reads them; other bytes end a sweep's groups.
std::vector<std::vector<std::uint16_t>> Sweeps(const std::string& bytes) {
  std::vector<std::vector<std::uint16_t>> sweeps;
  std::size_t i = 0;
  while ((i = bytes.find(ReceiverSimulator::kStx, i)) != std::string::npos) {
    sweeps.emplace_back();
    ++i;
    // Only four whole hex digits make a value, so an incomplete group at the end is dropped. STX
    // followed by "012303" gives the single value 0x0123 = 291.
    while (i + 4 <= bytes.size() && std::all_of(bytes.begin() + i, bytes.begin() + i + 4, ::isxdigit)) {
      sweeps.back().push_back(static_cast<std::uint16_t>(std::stoul(bytes.substr(i, 4), nullptr, 16)));
      i += 4;
    }
  }
  return sweeps;
}

struct AnswerCase {
  const char* what;
  SimulatorSettings settings;
  const char* commands;
  const char* answer;
};

// Takes a lambda without captures, so that a row of the table can change single settings and leave
// the rest at their defaults.
SimulatorSettings With(void (*change)(SimulatorSettings&)) {
  SimulatorSettings settings;
  change(settings);
  return settings;
}

// Each command ended by CR or LF earns a prompt "]" after its reply, if it has one. GD is answered
// by "&" without a prompt, and a silent receiver returns nothing at all.
TEST(ReceiverSimulator, AnswersCommandsAsTheReceiverDoes) {
  const AnswerCase cases[] = {
      {"prompt", {}, "S1\r", "]"},
      {"line feed ends a command too", {}, "D0\n", "]"},
      {"every listed command", {}, "S0\rS1\rD0\rO100\rT1\rU4\rU6\rF0045.0\rL13\rM2\r%5\rFS0706\rFE1,005,043,198,001\r",
       "]]]]]]]]]]]]]"},
      {"supply", {}, "U2\r", "$CRX:U2(+12V)=12.08V\r\n]"},
      {"status", {}, "?\r", "$CRX:Status: Frequency program ok, 200 channels\r\n]"},
      {"status after L", {}, "L13\r?\r", "]$CRX:Status: Frequency program ok, 13 channels\r\n]"},
      {"firmware and tuner", With([](SimulatorSettings& s) { s.firmwareV18 = s.chargePump = true; }), "?\r",
       "$CRX:Status: Frequency program ok, 200 channels\r\n$CRX:V1.8\r\n$CRX:Tuner CD1316LV ChargePump\r\n]"},
      {"end of transmission when idle", {}, "GD\r", "&"},
      {"unknown", {}, "XY\r", "$CRX:Unknown command\r\n]"},
      {"silent", With([](SimulatorSettings& s) { s.silent = true; }), "?\rU2\rGE\r", ""},
  };
  for (const AnswerCase& c : cases) {
    ReceiverSimulator receiver(c.settings);
    EXPECT_EQ(receiver.step(0.0, c.commands) + receiver.step(10.0), c.answer) << c.what;
  }
}

// The dividers count from zero: GS107 gives 86400 / 108 = 800 and GA624 gives 500000 / 625 = 800.
// T1 puts the GS divider in force and T2 the GA one, while T0 returns to channels times sweeps, as
// with L4: 4 * 4 = 16.
TEST(ReceiverSimulator, ClockDividersSetTheSampleRate) {
  struct RateCase {
    const char* commands;
    double samplesPerSecond;
  } cases[] = {
      {"", 800.0},                       // 200 channels x 4 sweeps by default
      {"L4\r", 16.0},
      {"GS107\rT1\r", 800.0},
      {"GA624\rT2\r", 800.0},
      {"GS86\r", 86400.0 / 87},          // before any T the divider is in force
      {"GS86\rT0\r", 800.0},             // software clock: no divider
      {"GS86\rGA4\rT1\r", 86400.0 / 87},
  };
  for (const RateCase& c : cases) {
    // A new receiver for each case, as the dividers and the clock choice stay set from one command
    // to the next.
    ReceiverSimulator receiver({});
    receiver.step(0.0, c.commands);
    EXPECT_DOUBLE_EQ(receiver.sampleRate(), c.samplesPerSecond) << c.commands;
  }
}

// 4 channels at 1000 samples per second: GA499 = 500000 / 500.
class StreamingTest : public ::testing::Test {
 protected:
  // GE starts the stream at time 0, and its prompt comes before the first sample. If this fails,
  // the test body does not run.
  void SetUp() override { ASSERT_EQ(receiver.step(0.0, "L4\rGA499\rT2\rGE\r"), "]]]]"); }
  SampleLog log;
  // Declared after the log, so it is built later and destroyed earlier than the object it points
  // to.
  ReceiverSimulator receiver{{}, &log};
};

TEST_F(StreamingTest, StreamsPacedSweepsOfStxAndHexThatMatchTheRecord) {
  const std::string bytes = receiver.step(0.0205);  // 20 samples are due
  // Each sweep is one STX and four groups of four digits, 17 bytes, and five sweeps make 85.
  EXPECT_EQ(bytes.size(), 5 * (1 + 4 * 4u));
  const auto sweeps = Sweeps(bytes);
  ASSERT_EQ(sweeps.size(), 5u);
  ASSERT_EQ(log.samples.size(), 20u);
  for (std::size_t s = 0; s < 5; ++s) {
    for (int c = 0; c < 4; ++c) {
      const std::uint16_t value = sweeps[s].at(static_cast<std::size_t>(c));
      // Samples are logged in the order sent, so channel c of sweep s stands at s * 4 + c.
      EXPECT_EQ(log.samples[s * 4 + c], (Sample{s, c, value}));
      EXPECT_LE(value, 1023);
    }
  }
  // Asking again for the same time must not send anything twice.
  EXPECT_EQ(receiver.step(0.0205), "");  // nothing more is due yet
}

TEST_F(StreamingTest, RepliesAndTheEndOfTransmissionWaitForTheSweepToEnd) {
  const std::string firstPart = receiver.step(0.0025);  // 2 samples of sweep 0
  EXPECT_EQ(firstPart.size(), 1 + 2 * 4u);
  // The commands arrive in the middle of sweep 0, so their answers are held back; sent at once
  // they would break up the digits.
  EXPECT_EQ(receiver.step(0.0025, "O100\rGD\r"), "");
  // Ten samples would be due by now, but GD ends the stream with the running sweep, after its
  // fourth.
  const std::string rest = receiver.step(0.0105);
  EXPECT_EQ(rest.size(), 2 * 4 + 2u);  // the sweep's last two samples, then the prompt and "&"
  EXPECT_EQ(rest.substr(8), "]&");
  EXPECT_FALSE(receiver.streaming());
  EXPECT_EQ(receiver.step(1.0), "");
}

TEST(ReceiverSimulator, TheResetBannerInterruptsAndForgetsTheSettings) {
  SimulatorSettings settings;
  settings.resetBannerAfter = 0.0105;
  ReceiverSimulator receiver(settings);
  receiver.step(0.0, "L4\rGA499\rT2\rGE\r");
  const std::string bytes = receiver.step(1.0);
  const std::string banner = ReceiverSimulator::kResetBanner;
  // Ten samples are due by 10.5 ms: two whole sweeps of 17 bytes, then an STX and two groups. The
  // banner follows in the middle of sweep 2, although the step asks for a full second.
  ASSERT_EQ(bytes.size(), 2 * 17 + 1 + 2 * 4 + banner.size());  // samples due up to the reset only
  EXPECT_EQ(bytes.substr(bytes.size() - banner.size()), banner);
  EXPECT_FALSE(receiver.streaming());
  // Back at the default of 200 channels times 4 sweeps, though L4 and GA499 had been set.
  EXPECT_DOUBLE_EQ(receiver.sampleRate(), 800.0);
}

TEST(ReceiverSimulator, FaultOptionsSpoilTheStreamAsAsked) {
  SimulatorSettings settings;
  settings.overRangeEvery = 3;
  settings.garbageEvery = 5;
  SampleLog log;
  ReceiverSimulator receiver(settings, &log);
  receiver.step(0.0, "L10\rGA499\rT2\rGE\r");
  const std::string bytes = receiver.step(0.0305);  // 30 samples, 3 sweeps

  ASSERT_EQ(log.samples.size(), 30u);
  for (std::size_t i = 0; i < log.samples.size(); ++i) {
    // Samples count from 1 here, so numbers 3, 6, 9 and so on are spoilt. The comparison works
    // both ways: those must reach 1024, one above the largest regular value of 1023, and the
    // others must stay below it.
    EXPECT_EQ(log.samples[i].value >= 0x0400, (i + 1) % 3 == 0) << "sample " << i + 1;
  }
  // 30 samples with a stray byte after every fifth make 6.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ReceiverSimulator::kGarbageByte), 6);
  const std::size_t firstGarbage = bytes.find(ReceiverSimulator::kGarbageByte);
  EXPECT_EQ(firstGarbage, 1 + 5 * 4u);  // right after the fifth sample
}

// The stall counts from the simulator's start, or (for a test on a loaded
// machine, where the station may start late) from the first measurement's.
TEST(ReceiverSimulator, AStalledReceiverIsQuietThenGoesOnWhereItStopped) {
  struct Case {
    bool fromMeasurement;
    double measurementStart;  // s
  };
  // The last case starts measuring half a second late, which tells the two origins apart: counted
  // from the simulator's start, the stall would already be under way.
  for (const Case c : {Case{false, 0.0}, Case{true, 0.0}, Case{true, 0.5}}) {
    SCOPED_TRACE(c.measurementStart);
    SimulatorSettings settings;
    settings.stallAfter = 0.0155;
    settings.stallSeconds = 1.0;
    settings.faultsFromMeasurement = c.fromMeasurement;
    SampleLog log;
    ReceiverSimulator receiver(settings, &log);
    const double t0 = c.measurementStart;
    // When the faults count from the measurement, there is no origin until GE arrives.
    EXPECT_EQ(receiver.faultOrigin(), c.fromMeasurement ? std::nullopt : std::optional<double>(0.0));
    receiver.step(t0, "L10\rGA499\rT2\rGE\r");  // 1000 samples per second
    EXPECT_EQ(receiver.faultOrigin(), std::optional<double>(t0));
    receiver.step(t0 + 0.010);
    EXPECT_EQ(log.samples.size(), 10u);

    receiver.step(t0 + 0.020);
    EXPECT_EQ(log.samples.size(), 15u) << "what was due before the stall goes out";
    EXPECT_EQ(receiver.step(t0 + 0.5, "U2\r"), "") << "nothing while stalled, not even an answer";
    // The stall ends 1.0155 s after the origin, so five more samples are due by 1.0205 s.
    const std::string after = receiver.step(t0 + 1.0205);
    ASSERT_EQ(log.samples.size(), 20u) << "no burst of the samples due during the stall";
    for (std::size_t i = 0; i < log.samples.size(); ++i) {
      // The first sample after the stall is number 15 and belongs to channel 5: the interrupted
      // sweep is carried on, not begun anew.
      EXPECT_EQ(log.samples[i].channel, static_cast<int>(i % 10)) << "sample " << i;
    }
    EXPECT_NE(after.find("$CRX:U2(+12V)=12.08V"), std::string::npos) << "the command is answered afterwards";
  }
}

TEST(ReceiverSimulator, ProgrammedChannelsAreSampledAtTheirTunedFrequency) {
  for (const bool v18 : {false, true}) {
    SimulatorSettings settings;
    settings.firmwareV18 = v18;
    settings.secondsOfDayAtStart = 1000.0;
    SampleLog log;
    ReceiverSimulator receiver(settings, &log);
    // Divider 1323 (5 * 256 + 43) in 62.5 kHz steps, less the intermediate frequency.
    receiver.step(0.0, "L1\rFE1,005,043,198,001\rGA499\rT2\rGE\r");
    receiver.step(0.0505);
    ASSERT_EQ(log.samples.size(), 50u);
    // The same seed as the simulator's, so its noise and bursts can be worked out again sample by
    // sample.
    const SignalModel model(settings.seed);
    // 1323 * 0.0625 = 82.6875 MHz, which leaves 44.9875 MHz, or 46.5575 MHz with the V1.8
    // firmware.
    const double tuned = 1323 * 0.0625 - (v18 ? 36.13 : 37.7);
    for (std::size_t k = 0; k < log.samples.size(); ++k) {
      // With one channel a sweep, sample k falls k ms after the start, counted from the 1000 s of
      // the day set above.
      EXPECT_EQ(log.samples[k].value, model.sample(tuned, 1000.0 + k / 1000.0)) << "sample " << k;
    }
  }
}

TEST(ReceiverSimulator, TheOverviewReportsEveryStepOverItsDuration) {
  SimulatorSettings settings;
  settings.overviewSeconds = 4.5;
  ReceiverSimulator receiver(settings);
  ASSERT_EQ(receiver.step(0.0, "T0\rM2\r%5\rF0045.0\rL13200\rP2\r"), "]]]]]]");
  EXPECT_TRUE(receiver.overviewRunning());

  // The extra microsecond keeps rounding at the halfway point from costing a line.
  const std::string half = receiver.step(2.25 + 1e-6);
  const std::string rest = receiver.step(4.5);
  EXPECT_EQ(std::count(half.begin(), half.end(), '\n'), 6600);
  const std::string all = half + rest;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), ReceiverSimulator::kOverviewSteps);
  // The frequency is padded to seven characters, hence the blank before 45.000 and none before
  // 870.000.
  EXPECT_TRUE(all.starts_with("$CRX: 45.000,"));
  EXPECT_NE(rest.rfind("$CRX:870.000,"), std::string::npos);
  EXPECT_FALSE(receiver.overviewRunning());

  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find("\r\n", start);
    float frequency = 0;
    int millivolts = 0;
    // The %f skips leading blanks, so one format reads both the padded and the full-width lines.
    ASSERT_EQ(std::sscanf(all.c_str() + start, "$CRX:%f,%d", &frequency, &millivolts), 2);
    EXPECT_TRUE(millivolts > 50 && millivolts < 2500) << millivolts;
    start = end + 2;
  }
}

}  // namespace
