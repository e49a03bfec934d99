// The spectral-overview files: which receiver steps become rows, the row,
// header and name formats, and the two files written side by side.
#include "products/overview_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "support/temp_folder.h"

namespace {

// A receiver message with the row it must give and whether it ends the overview. The two results
// are separate because a step can end the overview without being written.
struct StepCase {
  const char* name;
  const char* message;
  const char* row;  // empty: not a plausible step
  bool last;

  friend void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }
};

class OverviewStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(OverviewStepTest, AcceptsOnlyPlausibleSteps) {
  const StepCase& c = GetParam();
  const OverviewStep step = ReadOverviewStep(c.message);
  // A step counts from 45 to 870 MHz, both included, with an amplitude strictly between 50 and
  // 2500: 51 and 2499 pass, 50 and 2500 do not. Text that is no complete step also ends up with an
  // empty row.
  EXPECT_EQ(IsPlausibleStep(step) ? OverviewRow(step) : std::string(), c.row);
  // The end is judged apart from plausibility: 870.500 yields no row yet still ends the overview,
  // and 869.999 both gives a row and ends it. A caller that looked at plausible steps alone would
  // miss the first.
  EXPECT_EQ(IsLastStep(step), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverviewStepTest,
    ::testing::Values(StepCase{"InTheWindow", "$CRX:100.000,1200", "100.000;1200\n", false},
                      StepCase{"LeadingBlankOfTheReceiver", "$CRX: 45.000,301", " 45.000;301\n", false},
                      StepCase{"BelowTheBand", "$CRX:44.900,1200", "", false},
                      StepCase{"AmplitudeFifty", "$CRX:100.000,50", "", false},
                      StepCase{"AmplitudeFiftyOne", "$CRX:100.000,51", "100.000;51\n", false},
                      StepCase{"AmplitudeTwentyFiveHundred", "$CRX:100.000,2500", "", false},
                      StepCase{"AmplitudeJustBelowTheTop", "$CRX:100.000,2499", "100.000;2499\n", false},
                      StepCase{"NegativeAmplitude", "$CRX:100.000,-700", "", false},
                      StepCase{"LastStepWritten", "$CRX:869.999,300", "869.999;300\n", true},
                      StepCase{"TopOfTheBandWritten", "$CRX:870.000,300", "870.000;300\n", true},
                      StepCase{"AboveTheBandEndsUnwritten", "$CRX:870.500,300", "", true},
                      StepCase{"NoAmplitude", "$CRX:100.000", "", false},
                      StepCase{"NotAStep", "$CRX:Unknown command", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(OverviewFiles, NameAndHeader) {
  ClockSnapshot s;
  s.year = 2026, s.month = 12, s.day = 5, s.hour = 7, s.minute = 8, s.second = 9;
  // Overview number 3 is padded to 03. The extension is passed in, so the .prn and .csv names of a
  // pair can differ in nothing else.
  EXPECT_EQ(OverviewFileName("ovs/", "STATION", "LPD", s, 3, ".prn"), "ovs/OVS_STATION_LPD_20261205_070809_03.prn");
  EXPECT_EQ(OverviewHeader(120), "Frequency[MHz];Amplitude RX1[mV] at pwm=120;SW-version 1.25, Mervane\n");
}

TEST(OverviewFiles, BothFilesGetTheSameLines) {
  TempFolder folder;
  {
    OverviewFiles files;
    EXPECT_TRUE(files.Open("a.prn", "a.csv", "H\n").empty());
    files.WriteRow("1\n");
    files.WriteRow("2\n");
    files.Close();
    EXPECT_FALSE(files.prnOpen() || files.csvOpen());
  }
  EXPECT_EQ(folder.read("a.prn"), "H\n1\n2\n");
  EXPECT_EQ(folder.read("a.csv"), "H\n1\n2\n");
}

TEST(OverviewFiles, AFileThatCannotOpenIsNamedAndSkipped) {
  TempFolder folder;
  OverviewFiles files;
  const std::vector<std::string> failures = files.Open("missing/a.prn", "a.csv", "H\n");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "$HST:Cannot open overview file missing/a.prn: No such file or directory");
  EXPECT_FALSE(files.prnOpen());
  // The pair goes on with one file: the row reaches a.csv, and the .prn that is not open neither
  // stops it nor needs a check by the caller.
  files.WriteRow("1\n");
  files.Close();
  EXPECT_EQ(folder.read("a.csv"), "H\n1\n");
}

// A second overview in the same second (a clock set back, a quick repeat)
// gets files of its own; the first overview's files stay as they were.
TEST(OverviewFiles, TakenNamesGiveBothFilesTheNextFreeNumber) {
  TempFolder folder;
  folder.makeFolder("a.csv");  // whatever holds a name stays, a link is never followed
  folder.write("elsewhere", "");
  std::filesystem::create_symlink("elsewhere", folder.path() / "a_2.prn");
  OverviewFiles files;
  // Number 1 is held by the folder a.csv and number 2 by the link a_2.prn, so both files take 3,
  // although the name a.prn itself was free.
  files.Open("a.prn", "a.csv", "H\n");
  files.WriteRow("1\n");
  EXPECT_EQ(files.prnName(), "a_3.prn");
  EXPECT_EQ(files.csvName(), "a_3.csv");
  // The pair numbered 3 now exists, so the same names lead to 4.
  files.Open("a.prn", "a.csv", "H\n");
  files.WriteRow("2\n");
  files.Close();
  EXPECT_EQ(files.prnName(), "a_4.prn");
  EXPECT_EQ(folder.read("a_3.prn"), "H\n1\n");
  EXPECT_EQ(folder.read("a_3.csv"), "H\n1\n");
  EXPECT_EQ(folder.read("a_4.csv"), "H\n2\n");
  EXPECT_EQ(folder.read("elsewhere"), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "a.prn")) << "the pair is numbered together";
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a.csv"));
}

TEST(OverviewFiles, OpeningAgainClosesTheFilesStillOpen) {
  TempFolder folder;
  OverviewFiles files;
  files.Open("a.prn", "a.csv", "H\n");
  files.WriteRow("1\n");
  files.Open("b.prn", "b.csv", "H\n");  // nothing of the first pair may stay unwritten
  // Read while files is still alive and holds the second pair, so the row must have reached the
  // disk through Open and not through the destructor.
  EXPECT_EQ(folder.read("a.prn"), "H\n1\n");
  EXPECT_EQ(folder.read("a.csv"), "H\n1\n");
}
