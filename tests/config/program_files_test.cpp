/*
 * Writes frequency programs and calibration files into a temporary folder, reads them back and
 * checks the tables, the reports and the channels handed to the download callback. The fixture
 * holds the location, the program and the calibration table, and these keep their contents from
 * one read to the next, as several tests require. Channel numbers count from 1 in the files and in
 * the callback, but from 0 in the tables and in the sweep positions. A file that is missing or
 * lacks its sweep geometry must leave the program as it was.
 */
#include "config/program_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace {

using namespace std::string_literals;

// Gives the two lines a program cannot do without. Tests pass 0 or huge counts here to provoke a
// rejection or a cut.
std::string Header(int channels, int sweeps) {
  return "[number_of_measurements_per_sweep]=" + std::to_string(channels) + "\n[number_of_sweeps_per_second]=" +
         std::to_string(sweeps) + "\n";
}

// The key is padded to four digits: ChannelLine(5, 100.5, 0) gives "[0005]=100.500,0" and a
// newline.
std::string ChannelLine(int k, double frequency, int mark) {
  char line[64];
  std::snprintf(line, sizeof line, "[%04d]=%.3f,%d\n", k, frequency, mark);
  return line;
}

// The downloads expected when channels 1 to n are sent once each in ascending order; n = 0 gives
// an empty list.
std::vector<int> OneTo(int n) {
  std::vector<int> all;
  for (int k = 1; k <= n; ++k) all.push_back(k);
  return all;
}

// The folder as the station writes folder settings: with its closing separator.
std::string Prefix(const TempFolder& folder) { return folder.path().string() + "/"; }

class ProgramFilesTest : public ::testing::Test {
 protected:
  ProgramFilesTest() {
    location.folder.assign(Prefix(folder));
    location.name.assign("FRQ00001.CFG");
  }

  // The text goes to FRQ00001.CFG whatever location.name says, so a test that renames the location
  // has to write its own file. The callback appends to downloads, which therefore grows over
  // several reads unless it is cleared.
  ProgramReadReport Read(const std::string& text) {
    folder.write("FRQ00001.CFG", text);
    return ReadFrequencyProgram(location, program, [this](int k) { downloads.push_back(k); });
  }

  // Looks at the first lightcurveChannelCount entries only, because those behind them do not
  // belong to the current program.
  std::vector<std::pair<int, int>> Records() const {
    std::vector<std::pair<int, int>> records;
    for (int i = 0; i < program.lightcurveChannelCount; ++i) {
      records.emplace_back(program.lightcurveChannels[i].sweepPosition, program.lightcurveChannels[i].mark);
    }
    return records;
  }

  TempFolder folder;
  ProgramLocation location;
  FrequencyProgram program;
  CalibrationTable table;
  // Channel numbers in the order the reader sent them, repeats included.
  std::vector<int> downloads;
};

TEST_F(ProgramFilesTest, ReadsTheSweepTheMarksAndTheTestPoint) {
  std::string text = Header(200, 4) + "[external_lo]=0.0\n[on_line_testpoint_number]=100\n";
  // 200 channels make 199 gaps of 825 / 199 MHz, so channel 1 lies at 45 MHz and channel 200 at
  // 870 MHz.
  for (int k = 1; k <= 200; ++k) {
    text += ChannelLine(k, 45.0 + (k - 1) * 825.0 / 199.0, (k == 10 || k == 100 || k == 150) ? 1 : 0);
  }
  const ProgramReadReport report = Read(text);

  EXPECT_TRUE(report.opened);
  EXPECT_EQ(report.path, Prefix(folder) + "FRQ00001.CFG");
  EXPECT_TRUE(report.cuts.empty());
  EXPECT_EQ(program.programNumber, 1u);
  EXPECT_EQ(program.channelsPerSweep, 200);
  EXPECT_EQ(program.sweepsPerSecond, 4);
  // The file's test point 100 is reported as position 99.
  EXPECT_EQ(report.testpointChannel, 99);
  EXPECT_EQ(Records(), (std::vector<std::pair<int, int>>{{9, 1}, {99, 1}, {149, 1}}));
  // Record 1 is the second marked channel, number 100, which lies 99 gaps above 45 MHz.
  EXPECT_FLOAT_EQ(program.lightcurveChannels[1].frequency, 45.0f + 99 * 825.0f / 199.0f);
  EXPECT_EQ(downloads, OneTo(200));
  EXPECT_FLOAT_EQ(program.channelFrequency[0], 45.0f);
  EXPECT_FLOAT_EQ(program.channelFrequency[199], 870.0f);
  EXPECT_FLOAT_EQ(program.tunerFrequency[199], 870.0f);
}

// The channel lines stand before the header here, so they are measured against the count left by
// an earlier read and not against the 200 that follows.
TEST_F(ProgramFilesTest, ChannelLinesAreCheckedAgainstTheCountInForce) {
  const std::string text = ChannelLine(1, 45, 0) + ChannelLine(2, 46, 0) + ChannelLine(3, 47, 0) + ChannelLine(4, 48, 0) +
                           Header(200, 4);
  Read(text);  // right after start: no channel count yet
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(program.channelsPerSweep, 200);

  program.channelsPerSweep = 3;  // an earlier program of three channels
  downloads.clear();
  // Channel 4 exceeds the old count of 3 and is dropped, although the same file later raises the
  // count to 200.
  Read(text);
  EXPECT_EQ(downloads, OneTo(3));
}

struct OscillatorCase {
  float externalLo;
  float written;
  // The distance between the written frequency and the oscillator, without a sign.
  float tuner;

  friend void PrintTo(const OscillatorCase& c, std::ostream* out) { *out << "LO " << c.externalLo << " MHz, written " << c.written; }
};

class ExternalOscillatorTest : public ProgramFilesTest, public ::testing::WithParamInterface<OscillatorCase> {};

TEST_P(ExternalOscillatorTest, TunerFrequencyIsTheDistanceToTheOscillator) {
  const OscillatorCase& c = GetParam();
  Read(Header(1, 1) + "[external_lo]=" + std::to_string(c.externalLo) + "\n" + ChannelLine(1, c.written, 0));
  EXPECT_FLOAT_EQ(program.externalLo, c.externalLo);
  EXPECT_FLOAT_EQ(program.channelFrequency[0], c.written);
  EXPECT_FLOAT_EQ(program.tunerFrequency[0], c.tuner);
}

// The two cases lie on either side of the oscillator: 1045 - 1000 gives 45, and 45 - 100 gives
// -55, which becomes 55.
INSTANTIATE_TEST_SUITE_P(Cases, ExternalOscillatorTest,
                         ::testing::Values(OscillatorCase{1000, 1045, 45}, OscillatorCase{100, 45, 55}));

struct MarksCase {
  const char* name;
  std::string channelLines;
  std::vector<std::pair<int, int>> records;  // sweep position, mark

  friend void PrintTo(const MarksCase& c, std::ostream* out) { *out << c.name; }
};

class LightcurveMarksTest : public ProgramFilesTest, public ::testing::WithParamInterface<MarksCase> {};

// The header sets 20 channels, which is why channel 21 in the last case falls outside the sweep.
TEST_P(LightcurveMarksTest, MarkedChannelsBecomeRecordsInFileOrder) {
  Read(Header(20, 4) + GetParam().channelLines);
  EXPECT_EQ(Records(), GetParam().records);
}

// Channels run downwards from 12 to 1, so the result shows whether records follow the file or the
// channel number: the ten kept are 12 to 3, at positions 11 to 2.
std::string TwelveMarked() {
  std::string lines;
  for (int k = 12; k >= 1; --k) lines += ChannelLine(k, 40.0 + k, 1);
  return lines;
}

// A mark that is absent or cannot be parsed takes the value of the line before: after "45,2" the
// line "46,x" is recorded with 2 as well, until "47,0" ends it. Marks may be written in other
// bases, so 0x2 is 2 and 010 is 8. Zero and negative marks make no record.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightcurveMarksTest,
    ::testing::Values(
        MarksCase{"TwelveMarksGiveTen", TwelveMarked(),
                  {{11, 1}, {10, 1}, {9, 1}, {8, 1}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        MarksCase{"MarkCarriesToALineWithoutOne", "[0004]=45.0,1\n[0005]=45.5\n", {{3, 1}, {4, 1}}},
        MarksCase{"UnparsableMarkCarries", "[0001]=45,2\n[0002]=46,x\n[0003]=47,0\n", {{0, 2}, {1, 2}}},
        MarksCase{"HexadecimalAndOctalMarks", "[0001]=45,0x2\n[0002]=46,010\n[0003]=47,0\n", {{0, 2}, {1, 8}}},
        MarksCase{"NegativeMarkIsNoRecord", "[0001]=45,-3\n", {}},
        MarksCase{"ChannelAboveTheCountIsIgnored", "[0021]=45,1\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first line sets channel 1 to 100 MHz and its tuner to 100 - 10 = 90. "abc" gives no number,
// so the second line works on from that 90, and the tuner becomes 80. The key of channel 2 is
// found in the middle of the [target] line, and with no number behind it the channel keeps its 0
// MHz.
TEST_F(ProgramFilesTest, ChannelKeyAnywhereTakesTheChannelWithItsWorkingFrequency) {
  Read(Header(5, 1) + "[external_lo]=10\n" + "[0001]=100.0,0\n" + "[0001]=abc\n" + "[target]=x[0002]=\n");
  EXPECT_EQ(downloads, (std::vector<int>{1, 1, 2}));
  // The second line of channel 1 counts as the tuner value the first left.
  EXPECT_FLOAT_EQ(program.channelFrequency[0], 90.0f);
  EXPECT_FLOAT_EQ(program.tunerFrequency[0], 80.0f);
  EXPECT_FLOAT_EQ(program.channelFrequency[1], 0.0f);
}

struct RefusedCase {
  const char* name;
  const char* written;  // the frequency as it stands in the file

  friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedFrequencyTest : public ProgramFilesTest, public ::testing::WithParamInterface<RefusedCase> {};

// A number that is no frequency is neither sent nor taken as 0 MHz (the
// value a frequency that does not parse at all stands for): the channel is
// refused and named, and its frequency is NaN in the products.
TEST_P(RefusedFrequencyTest, ChannelIsNotSentAndItsFrequencyIsNone) {
  // The refused channel is written twice, once with a mark and once without, to show that it is
  // named a single time and that its mark makes no record. Its neighbours 1 and 3 are still sent.
  const std::string written = GetParam().written;
  const ProgramReadReport report =
      Read(Header(3, 4) + ChannelLine(1, 45, 0) + "[0002]=" + written + ",1\n" + "[0002]=" + written + "\n" +
           ChannelLine(3, 46, 0));

  EXPECT_TRUE(report.opened);
  EXPECT_EQ(downloads, (std::vector<int>{1, 3}));
  EXPECT_TRUE(std::isnan(program.channelFrequency[1]));
  EXPECT_EQ(program.lightcurveChannelCount, 0) << "a refused channel is no light-curve channel";
  // The message repeats the frequency as the file spells it, since values such as nan or 1e40
  // would be lost in a converted number.
  EXPECT_EQ(report.refusedChannels, (std::vector<std::string>{"$HST:Channel 2 (" + written +
                                                              " MHz) is not a usable frequency and was not sent"}));
}

// 1e40 fits a double but not a float, and -1e400 fits neither, so both kinds of overflow are
// covered.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedFrequencyTest,
                         ::testing::Values(RefusedCase{"Negative", "-45.5"}, RefusedCase{"NotANumber", "nan"},
                                           RefusedCase{"Infinite", "+inf"}, RefusedCase{"BeyondRange", "1e40"},
                                           RefusedCase{"BeyondDouble", "-1e400"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fields are preset to values that a reset would visibly change, so a partial update before the
// failed open would show.
TEST_F(ProgramFilesTest, MissingFileCannotBeReadAndLeavesTheProgramAsItWas) {
  program.lightcurveChannels[0] = LightcurveChannel{5, 1, 45.0f};
  program.lightcurveChannelCount = 1;
  program.externalLo = 3.0f;
  program.channelsPerSweep = 200;
  program.sweepsPerSecond = 4;
  program.programNumber = 8;
  // The path in the report has the name in upper case, but the 99999 in it must not replace
  // program number 8.
  location.name.assign("frq99999.cfg");
  const ProgramReadReport report = ReadFrequencyProgram(location, program, [this](int k) { downloads.push_back(k); });

  EXPECT_FALSE(report.opened);
  EXPECT_EQ(report.path, Prefix(folder) + "FRQ99999.CFG");
  EXPECT_EQ(report.unreadable, "$HST:Frequency program " + Prefix(folder) + "FRQ99999.CFG cannot be read: no such file");
  EXPECT_EQ(program.channelsPerSweep, 200);
  EXPECT_EQ(program.sweepsPerSecond, 4);
  EXPECT_EQ(program.externalLo, 3.0f);
  EXPECT_FALSE(report.testpointChannel) << "no test point comes from a file that cannot be read";
  EXPECT_EQ(program.lightcurveChannelCount, 1);
  EXPECT_EQ(program.programNumber, 8u);
  EXPECT_TRUE(downloads.empty());
}

struct RejectionCase {
  const char* name;
  std::string text;
  std::string cause;  // what the message names after "rejected: "

  friend void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.name; }
};

class RejectedProgramTest : public ProgramFilesTest, public ::testing::WithParamInterface<RejectionCase> {};

// The appended line for channel 1 lies within the 200 channels in force and is marked, so the
// empty download list shows that a rejected file sends nothing, even when its channel lines are
// good.
TEST_P(RejectedProgramTest, FileWithoutSweepGeometryIsRejectedWithItsCauseAndChangesNothing) {
  program.channelsPerSweep = 200;
  program.sweepsPerSecond = 4;
  const ProgramReadReport report = Read(GetParam().text + ChannelLine(1, 45, 1));
  EXPECT_FALSE(report.opened);
  // The message must match in full, with the path first and the cause last.
  EXPECT_EQ(report.rejection, "$HST:" + Prefix(folder) + "FRQ00001.CFG rejected: " + GetParam().cause);
  EXPECT_TRUE(report.unreadable.empty());
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(program.channelsPerSweep, 200);
  EXPECT_EQ(program.sweepsPerSecond, 4);
}

const std::string kNoCount = "no [number_of_measurements_per_sweep]= line";
const std::string kNoRate = "no [number_of_sweeps_per_second]= line";

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedProgramTest,
    ::testing::Values(
        RejectionCase{"NoChannelCount", "[number_of_sweeps_per_second]=4\n", kNoCount},
        RejectionCase{"ChannelCountZero", Header(0, 4),
                      "line 1: [number_of_measurements_per_sweep]=0, needs a value above 0"},
        RejectionCase{"NoSweepRate", "[number_of_measurements_per_sweep]=1\n", kNoRate},
        RejectionCase{"SweepRateZero", Header(1, 0), "line 2: [number_of_sweeps_per_second]=0, needs a value above 0"},
        RejectionCase{"MissingEquals", "[number_of_measurements_per_sweep]200\n[number_of_sweeps_per_second]=4\n",
                      "line 1: [number_of_measurements_per_sweep] lacks its '='"},
        RejectionCase{"NegativeCount", "[number_of_measurements_per_sweep]=-5\n[number_of_sweeps_per_second]=4\n",
                      "line 1: [number_of_measurements_per_sweep]= is not followed by a whole number"},
        RejectionCase{"KeysInUpperCase", "[NUMBER_OF_MEASUREMENTS_PER_SWEEP]=1\n[NUMBER_OF_SWEEPS_PER_SECOND]=4\n",
                      "line 1: [number_of_measurements_per_sweep]= takes effect only in lower case at the start of "
                      "its line; line 2: [number_of_sweeps_per_second]= takes effect only in lower case at the "
                      "start of its line"},
        RejectionCase{"CountAfterACutLine", std::string(100, '[') + "\n" + Header(1, 4),
                      kNoCount + "; " + kNoRate + "; line 1 longer than 79 characters, later lines not read"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the channel count and the sweep rate pass their limits, yet they share one message that
// names the file and the two values written in it.
TEST_F(ProgramFilesTest, SweepBeyondTheLimitsIsCutWithOneMessage) {
  std::string text = Header(620, 600000);
  for (int k = 1; k <= 620; ++k) text += ChannelLine(k, 45.0 + k, 0);
  const ProgramReadReport report = Read(text);

  EXPECT_EQ(program.channelsPerSweep, FrequencyProgram::kMaxChannels);
  EXPECT_EQ(program.sweepsPerSecond, kMaxSweepsPerSecond);
  EXPECT_EQ(downloads, OneTo(FrequencyProgram::kMaxChannels));
  ASSERT_EQ(report.cuts.size(), 1u);
  const std::string& message = report.cuts[0];
  // rfind with position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(message.rfind("$HST:", 0), 0u) << message;
  for (const char* part : {"FRQ00001.CFG", "620", "600000"}) {
    EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

TEST_F(ProgramFilesTest, GarbageAndAbsurdValuesStayWithinTheTables) {
  // The fixed seed makes the garbage the same on each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string text = Header(5, 4);
  for (int i = 0; i < 500; ++i) {
    std::string line = "[";
    // At most 69 characters follow the bracket. A garbage line thus stays below the limit of 79
    // and cannot end the reading before the lines that are checked.
    for (std::size_t n = random() % 70; n > 0; --n) line += static_cast<char>(random() & 0xFF);
    // A newline among the random bytes would split one garbage line into two.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\x1a', ' ');
    text += line + "\n";
  }
  // The s suffix builds a std::string of the full length, so the zero byte inside does not end the
  // text early. Channels 9999 and 0 lie outside the five of the header and must not reach the
  // tables.
  text += "[0003]=1e38,99999999999\n[0004]=-3e38,1\n[0002]=\0garbage\n[9999]=45,1\n[0000]=45,1\n"s;
  // Thirty marked lines for one channel are more than the light-curve table holds, so its count
  // must stop at the maximum.
  for (int i = 0; i < 30; ++i) text += ChannelLine(1, 45, 1);
  text += ChannelLine(5, 100.5, 0);
  // The 5000 characters end the reading, so the 200 MHz after them never replaces the 100.5 set
  // just before.
  text += "[target]=" + std::string(5000, 'x') + "\n" + ChannelLine(5, 200, 0);
  const ProgramReadReport report = Read(text);

  EXPECT_TRUE(report.opened);
  for (const int k : downloads) EXPECT_TRUE(k >= 1 && k <= 5) << k;
  EXPECT_EQ(program.lightcurveChannelCount, FrequencyProgram::kMaxLightcurveChannels);
  // 1e38 is absurd as a frequency but still a finite float, so it is kept as written.
  EXPECT_FLOAT_EQ(program.channelFrequency[2], 1e38f);
  EXPECT_FLOAT_EQ(program.channelFrequency[4], 100.5f);  // the line after the huge one is not read
  ASSERT_EQ(report.cuts.size(), 1u);
  EXPECT_NE(report.cuts[0].find("longer than 79"), std::string::npos) << report.cuts[0];
}

struct NameCase {
  const char* written;
  const char* stored;
  // The number taken from the name, or the preset 59 where the name gives none.
  std::uint32_t number;

  friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.written; }
};

class ProgramNumberTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramNumberTest, NameIsUpperCasedAndGivesTheNumber) {
  ProgramLocation location;
  FrequencyProgram program;
  // A preset that no name with a number in this list yields, so a result of 59 means the number
  // was left alone.
  program.programNumber = 59;
  location.name.assign(GetParam().written);
  ProgramNumberFromName(location, program);
  EXPECT_EQ(location.name, GetParam().stored);
  EXPECT_EQ(program.programNumber, GetParam().number);
}

// Five digits at most are read, so FRQ123456.CFG gives 12345. A plus sign before the digits is
// accepted, and text after the extension does not disturb the number. A name without digits after
// FRQ leaves the number unchanged, though it is still put in upper case.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramNumberTest,
                         ::testing::Values(NameCase{"frq00123.cfg", "FRQ00123.CFG", 123},
                                           NameCase{"FRQ1.CFG", "FRQ1.CFG", 1},
                                           NameCase{"no file sel.", "NO FILE SEL.", 59},
                                           NameCase{"FRQ123456.CFG", "FRQ123456.CFG", 12345},
                                           NameCase{"FRQ1.CFGsel.", "FRQ1.CFGSEL.", 1},
                                           NameCase{"FRQ+1.CFG", "FRQ+1.CFG", 1},
                                           NameCase{"FRQ.CFG", "FRQ.CFG", 59}));

TEST_F(ProgramFilesTest, FilesOnDiskAreFoundIgnoringCase) {
  location.name.assign("frq00007.cfg");
  folder.write("frq00007.cfg", Header(1, 1) + ChannelLine(1, 45, 0));
  // The calibration name follows from the program's number 7, and its case differs from the usual
  // CAL00007.prn in both parts.
  folder.write("cal00007.PRN", "heading\n1,2,3,4,5,6\n");

  const ProgramReadReport program_report =
      ReadFrequencyProgram(location, program, [this](int k) { downloads.push_back(k); });
  EXPECT_TRUE(program_report.opened);
  EXPECT_EQ(location.name, "FRQ00007.CFG");
  EXPECT_EQ(downloads, OneTo(1));

  const CalibrationReadReport calibration = ReadCalibrationFile(location, program, table);
  EXPECT_TRUE(calibration.found);
  // The report gives the name as it stands on disk, whereas location.name was turned into upper
  // case.
  EXPECT_EQ(calibration.fileName, "cal00007.PRN");
  EXPECT_EQ(calibration.path, Prefix(folder) + "cal00007.PRN");
}

// An exact match wins even beside a variant, as with FRQ00003.CFG. Without one, two variants leave
// the choice open and nothing is returned. The test needs a file system that tells case apart, or
// the paired writes would fall on one file.
TEST_F(ProgramFilesTest, NoGuessBetweenTwoNamesDifferingOnlyInCase) {
  folder.write("frq00002.cfg", "a");
  folder.write("Frq00002.CFG", "b");
  folder.write("FRQ00003.CFG", "c");
  folder.write("frq00003.cfg", "d");
  EXPECT_EQ(FindFileIgnoringCase(Prefix(folder), "FRQ00002.CFG"), std::nullopt);
  EXPECT_EQ(FindFileIgnoringCase(Prefix(folder), "FRQ00003.CFG"), folder.path() / "FRQ00003.CFG");
  EXPECT_EQ(FindFileIgnoringCase(Prefix(folder), "FRQ00004.CFG"), std::nullopt);
}

TEST_F(ProgramFilesTest, CalibrationRecordsFollowTheFileOrder) {
  std::string text = "channel,c1,c2,c3,c4,c5\n";
  // Line r carries channel 200 - r and stores r itself in c4, so the last record must show channel
  // 1 and c4 = 199. This tells file order from channel order.
  for (int r = 0; r < 200; ++r) text += std::to_string(200 - r) + ",1.5,40,25," + std::to_string(r) + ",200\n";
  folder.write("CAL00001.prn", text);

  const CalibrationReadReport report = ReadCalibrationFile(location, program, table);
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.fileName, "CAL00001.prn");
  EXPECT_EQ(report.path, Prefix(folder) + "CAL00001.prn");
  EXPECT_TRUE(report.cuts.empty());
  EXPECT_TRUE(table.calibrationLoaded);
  EXPECT_EQ(table.records[0].channel, 200u);
  EXPECT_EQ(table.records[199].channel, 1u);
  EXPECT_FLOAT_EQ(table.records[199].c4, 199.0f);
  EXPECT_FLOAT_EQ(table.records[199].c5, 200.0f);
}

// The records are filled beforehand with distinct values, so what survives shows which fields a
// line wrote. The heading uses no record, the blank line uses up record 1 without changing it, and
// "9,2.5" sets the channel and c1 of record 2 but leaves c2 at 6. No line is left for record 3.
TEST_F(ProgramFilesTest, CalibrationRecordsAreNotClearedAndEveryLineUsesOne) {
  table.records[1] = CalibrationRecord{7, 7, 7, 7, 7, 7};
  table.records[2] = CalibrationRecord{6, 6, 6, 6, 6, 6};
  table.records[3] = CalibrationRecord{8, 8, 8, 8, 8, 8};
  folder.write("CAL00001.prn", "heading\n1,1,2,3,4,5\n\n9,2.5\n");
  ReadCalibrationFile(location, program, table);

  EXPECT_EQ(table.records[0].channel, 1u);
  EXPECT_FLOAT_EQ(table.records[0].c5, 5.0f);
  EXPECT_EQ(table.records[1].channel, 7u);  // the blank line
  EXPECT_EQ(table.records[2].channel, 9u);  // parsed as far as it goes
  EXPECT_FLOAT_EQ(table.records[2].c1, 2.5f);
  EXPECT_FLOAT_EQ(table.records[2].c2, 6.0f);
  EXPECT_EQ(table.records[3].channel, 8u);
}

TEST_F(ProgramFilesTest, CalibrationBeyondTheTableIsCutWithOneMessage) {
  std::string text = "heading\n";
  for (int r = 0; r < 612; ++r) text += std::to_string(r) + ",1,2,3,4,5\n";
  folder.write("CAL00001.prn", text);
  const CalibrationReadReport report = ReadCalibrationFile(location, program, table);

  EXPECT_EQ(table.records[499].channel, 499u);
  ASSERT_EQ(report.cuts.size(), 1u);
  EXPECT_NE(report.cuts[0].find("CAL00001.prn"), std::string::npos) << report.cuts[0];
  EXPECT_NE(report.cuts[0].find("612"), std::string::npos) << report.cuts[0];
}

TEST_F(ProgramFilesTest, MissingCalibrationKeepsTheRecords) {
  // The flag is set beforehand to show that a failed search clears it, while the records stay as
  // they were.
  table.calibrationLoaded = true;
  table.records[0].c2 = 40.0f;
  // No program is read in this test, so the 59 in the reported path can come only from this name.
  location.name.assign("FRQ00059.CFG");
  const CalibrationReadReport report = ReadCalibrationFile(location, program, table);
  EXPECT_FALSE(report.found);
  EXPECT_EQ(report.path, Prefix(folder) + "CAL00059.prn");
  EXPECT_FALSE(table.calibrationLoaded);
  EXPECT_FLOAT_EQ(table.records[0].c2, 40.0f);
}

TEST_F(ProgramFilesTest, TheDemoProgramAndItsCalibrationRead) {
  // The examples folder is reached by three parent_path() steps from the test data path. The steps
  // work on the text of the path, so a closing separator in the macro would use up one of them.
  const auto demo = std::filesystem::path(MERVANE_TEST_DATA).parent_path().parent_path().parent_path() / "examples";
  location.folder.assign(demo.string() + "/");
  const ProgramReadReport report = ReadFrequencyProgram(location, program, [this](int k) { downloads.push_back(k); });
  EXPECT_TRUE(report.opened);
  EXPECT_TRUE(report.cuts.empty());
  EXPECT_EQ(downloads, OneTo(200));
  EXPECT_EQ(program.sweepsPerSecond, 4);
  EXPECT_GT(program.lightcurveChannelCount, 1);
  EXPECT_EQ(program.lightcurveChannels[0].mark, 4);
  EXPECT_FLOAT_EQ(program.channelFrequency[0], 45.0f);
  EXPECT_FLOAT_EQ(program.channelFrequency[199], 870.0f);

  const CalibrationReadReport calibration = ReadCalibrationFile(location, program, table);
  EXPECT_TRUE(calibration.found);
  EXPECT_TRUE(calibration.cuts.empty());
  // The calibration lists its channels downwards, so record 0 belongs to channel 200 and a
  // record's index is not its channel.
  EXPECT_EQ(table.records[0].channel, 200u);
  EXPECT_EQ(table.records[199].channel, 1u);
}

}  // namespace

// Of 14 channels all but number 2 are marked, which makes 13. The first ten are channels 1 and 3
// to 11, so the last record is channel 11 at position 10, and channels 12 to 14 are the 3 ignored.
TEST_F(ProgramFilesTest, MarksBeyondTheTenthAreCountedAndNamedOnce) {
  std::string text = Header(14, 4);
  for (int k = 1; k <= 14; ++k) text += ChannelLine(k, 100.0 + k, k == 2 ? 0 : 4);
  const ProgramReadReport report = Read(text);
  EXPECT_EQ(program.lightcurveChannelCount, FrequencyProgram::kMaxLightcurveChannels);
  EXPECT_EQ(program.lightcurveChannels[9].sweepPosition, 10) << "the first ten marked channels are kept";
  EXPECT_EQ(report.ignoredMarks, 3);
  EXPECT_EQ(report.ignoredMarksMessage, "$HST:" + Prefix(folder) +
                                            "FRQ00001.CFG marks 3 more light-curve channels than the 10 recorded: "
                                            "their marks are ignored");

  program.lightcurveChannelCount = 0;  // as the loader does before every read
  const ProgramReadReport ten = Read(Header(10, 4) + ChannelLine(1, 100.0, 4));
  EXPECT_EQ(ten.ignoredMarks, 0);
  EXPECT_TRUE(ten.ignoredMarksMessage.empty());
}
