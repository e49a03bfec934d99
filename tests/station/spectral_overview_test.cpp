// The spectral overview from the button to its end: the commands at a real
// pseudo-terminal, the rows of both files, the yield display, the end at the
// top of the band, after the receiver fell silent or at a receiver reset.
// The recorder's own part (the files of each overview) is in recorder_test.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/pty_peer.h"
#include "support/recording_products.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

constexpr const char* kPrn = "ovs/OVS_TESTSTATION_UNIT_20261213_120000_04.prn";
constexpr const char* kCsv = "ovs/OVS_TESTSTATION_UNIT_20261213_120000_04.csv";
constexpr const char* kHeader = "Frequency[MHz];Amplitude RX1[mV] at pwm=110;SW-version 1.25, Mervane\n";

class Overview : public StationFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver_.ok());
    writeStationFile(std::string(kStationFile) + "[focuscode]=4\n[agclevel]=110\n[rxcomport]=" +
                     receiver_.devicePath() + "\n");
    Station& s = makeStation();
    StationDriver(s).ReadStationConfig(true);
    // Start is offered with a program only; it is loaded before the port
    // opens, so the receiver hears the overview's commands first.
    ASSERT_TRUE(LoadProgram(s, gui_, folder_, ProgramText(4, 1)));
    ASSERT_TRUE(StationDriver(s).OpenReceiverPort());
    window_.memo.clear();
  }

  // The receiver's report of one step.
  void step(double frequency, int millivolts) {
    char line[48];
    std::snprintf(line, sizeof line, "$CRX:%7.3f,%d\r\n", frequency, millivolts);
    receive(line);
  }

  bool logged(std::string_view text) const {
    const auto messages = hostMessages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }

  PtyPeer receiver_;
};

struct EndCase {
  const char* name;
  double lastFrequency;
  const char* lastRow;  // empty: the last step is not written

  friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

class OverviewEnd : public Overview, public ::testing::WithParamInterface<EndCase> {};

}  // namespace

TEST_F(Overview, TheButtonDisablesTheControlsAndSendsTheSweepCommands) {
  Station& s = station();
  s.RequestOverview();
  const StationControls controls = window_.controls();
  EXPECT_FALSE(controls.overview);
  EXPECT_FALSE(controls.start);
  EXPECT_FALSE(controls.programChoice);
  EXPECT_FALSE(controls.automaticChoice);
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:Start overview...", "$HST:Wait ~45sec please!"}));
  EXPECT_EQ(receiver_.readUntil("P2\r"), "T0\rM2\r%5\rF0045.0\rL13200\rP2\r");
  EXPECT_TRUE(s.isOverviewRunning());
  EXPECT_EQ(s.status().overviewRows, 0);
  step(870.5, 0);  // ends the overview without a row: what the button wrote is on disk
  EXPECT_EQ(folder_.read(kPrn), kHeader);
  EXPECT_EQ(folder_.read(kCsv), kHeader);
}

TEST_P(OverviewEnd, PlausibleStepsGoIntoBothFilesUntilTheTopOfTheBand) {
  Station& s = station();
  RecordingProducts products;
  s.addProductListener(products);
  s.RequestOverview();
  const std::size_t messagesBefore = hostMessages().size();
  step(100.0, 1200);
  step(44.9, 1200);
  step(100.0, 50);
  step(100.0, 2500);
  step(500.25, 2499);
  EXPECT_TRUE(s.isOverviewRunning());
  step(GetParam().lastFrequency, 300);

  EXPECT_FALSE(s.isOverviewRunning());
  const std::string rows = std::string(kHeader) + "100.000;1200\n500.250;2499\n" + GetParam().lastRow;
  EXPECT_EQ(folder_.read(kPrn), rows) << "flushed and closed at the end";
  EXPECT_EQ(folder_.read(kCsv), rows);
  const auto messages = hostMessages();
  EXPECT_EQ(std::vector<std::string>(messages.begin() + static_cast<long>(messagesBefore), messages.end()),
            (std::vector<std::string>{"$HST:End spectral overview...", "$HST:Data in log-directory",
                                      "$HST:Parametrisation RCU"}))
      << "receiver lines of an overview are not logged";
  const std::string sent = receiver_.readUntil("F0045.0\r?\r");
  const std::string after = sent.substr(std::min(sent.size(), sent.find("P2\r")));
  EXPECT_NE(after.find("\rT"), std::string::npos) << "the program's clock source is sent again: " << after;
  EXPECT_NE(after.find("\rL"), std::string::npos) << "and the program's sweep length: " << after;
  const StationControls controls = AllowedControls(s.status());
  EXPECT_TRUE(controls.start);
  EXPECT_TRUE(controls.programChoice);
  EXPECT_TRUE(controls.automaticChoice);
  EXPECT_TRUE(controls.overview);
  EXPECT_EQ(products.told, std::vector<std::string>{"overview OVS_TESTSTATION_UNIT_20261213_120000_04.prn "
                                                    "OVS_TESTSTATION_UNIT_20261213_120000_04.csv"})
      << "both files are closed";
}

INSTANTIATE_TEST_SUITE_P(Cases, OverviewEnd,
                         ::testing::Values(EndCase{"LastStepWritten", 869.999, "869.999;300\n"},
                                           EndCase{"StepAboveTheBandOnlyEnds", 870.5, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overview, YieldIsShownEveryTenthLine) {
  struct Case {
    std::uint32_t pacingAtStart;  // lines of earlier overviews, modulo ten
    int rows;
    int yield;
    const char* caption;
  };
  // The yield counts 132 rows a percent and is refreshed when the pacing
  // counter of all overviews passes a multiple of ten.
  const Case cases[] = {{0, 131, 0, "Yield =   0%"},
                        {0, 132, 0, "Yield =   0%"},
                        {9, 132, 1, "Yield =   1%"},
                        {0, 141, 1, "Yield =   1%"}};
  Station& s = station();
  std::uint32_t linesWritten = 0;  // by all overviews of this station
  const auto overview = [&](std::uint32_t rows) {
    s.RequestOverview();
    for (std::uint32_t i = 0; i < rows; ++i) step(45.0 + i * 0.0625, 700);
    linesWritten += rows;
  };
  for (const Case& c : cases) {
    // An earlier overview brings the pacing counter to the case's start.
    if (const std::uint32_t earlier = (c.pacingAtStart + 10 - linesWritten % 10) % 10; earlier != 0) {
      overview(earlier);
      step(870.5, 0);
    }
    overview(static_cast<std::uint32_t>(c.rows));
    EXPECT_EQ(s.status().progressText, c.caption) << c.pacingAtStart << " " << c.rows;
    EXPECT_EQ(s.status().progress, c.yield) << c.pacingAtStart << " " << c.rows;
    step(870.5, 0);
  }
}

TEST_F(Overview, ASilentReceiverEndsTheOverviewAfterThirtySeconds) {
  Station& s = station();
  ticks(3);
  s.RequestOverview();
  ticks(29'000 / 60);
  step(100.0, 1200);  // the receiver is still sweeping
  ticks(29'000 / 60);
  EXPECT_TRUE(s.isOverviewRunning());
  ticks(2'000 / 60);
  EXPECT_FALSE(s.isOverviewRunning());
  EXPECT_TRUE(logged("$HST:Overview ended without its last step (no receiver message for 30 s)"));
  EXPECT_TRUE(logged("$HST:End spectral overview..."));
  EXPECT_TRUE(window_.controls().overview);
  EXPECT_TRUE(window_.controls().start);
  EXPECT_EQ(folder_.read(kPrn), std::string(kHeader) + "100.000;1200\n") << "flushed and closed";
}

TEST_F(Overview, AReceiverResetEndsTheOverviewAndStartsNoMeasurement) {
  Station& s = station();
  ticks(3);
  s.RequestOverview();
  step(100.0, 1200);
  receive("$CRX:Mervane V1.25 reset\r\n");
  EXPECT_FALSE(s.isOverviewRunning());
  EXPECT_TRUE(logged("$HST:Overview ended by a receiver reset after 1 steps"));
  EXPECT_EQ(folder_.read(kPrn), std::string(kHeader) + "100.000;1200\n") << "flushed and closed";
  EXPECT_FALSE(StationDriver(s).isTimerRunning(TimerId::AutoRestart)) << "no measurement ran, none is started";
  cycles(200);
  EXPECT_EQ(s.measurementState(), MeasurementState::Enabled);
}
