#include "products/fits_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fits_test_support.h"

namespace {

constexpr std::uint32_t kAgcLevel = 300;  // its low byte, 44, is the housekeeping byte at position 6
constexpr std::uint8_t kAgcByte = 44;

// Channel p of the test programs sits at 45 + 10 p MHz.
float FrequencyOf(int position) { return 45.0f + 10.0f * static_cast<float>(position); }

// A station with one file's worth of sweeps. Byte (column j, position p) of
// the buffer is 16 j + p, so the mean of positions 8..11 of a full 12-channel
// column is 16 j + 9.5 and its housekeeping byte 16 j + 10.
class FitsWriterTest : public ::testing::Test {
 protected:
  FitsInput Input(int channels, int columns) {
    buffer.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(columns), 0);
    for (int j = 0; j < columns; ++j) {
      for (int p = 0; p < channels; ++p)
        buffer[static_cast<std::size_t>(j * channels + p)] = static_cast<std::uint8_t>(16 * j + p);
    }
    frequencies.resize(static_cast<std::size_t>(channels));
    for (int p = 0; p < channels; ++p) frequencies[static_cast<std::size_t>(p)] = FrequencyOf(p);
    FitsInput in;
    in.spectrogram = buffer;
    in.channels = channels;
    in.columns = columns;
    in.sweepsPerSecond = 4;
    in.start = {2024, 3, 21, 10, 15, 0, 250};
    in.channelFrequency = frequencies.data();
    in.calibration = calibration.get();
    in.mmode = '3';
    in.focusCode = 59;
    in.datapath = datapath;
    in.instrument = "ABC";
    in.origin = "Test Observatory";
    in.frqfile = "FRQ00001.CFG";
    in.latitudeCode = 'N';
    in.latitude = 46.5f;
    in.longitudeCode = 'E';
    in.longitude = 7.25f;
    in.height = 560.0f;
    in.agclevel = kAgcLevel;
    return in;
  }

  ScratchFolder folder;
  std::string datapath = folder.prefix();
  std::vector<std::uint8_t> buffer;
  std::vector<float> frequencies;
  std::unique_ptr<CalibrationTable> calibration = std::make_unique<CalibrationTable>();
  FitsWriter writer;
};

std::string StatusText(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return text;
}

struct ExpectedKey {
  const char* name;
  char type;  // 'C' string, 'I' integer, 'F' real: cfitsio's reading of the value text
  std::string value;
  const char* comment;
};

// A comment is exact unless the card is full, where cfitsio cuts it.
void ExpectComment(const Card& card, const std::string& expected) {
  if (card.record.size() >= 80 && card.comment != expected) {
    EXPECT_TRUE(!card.comment.empty() && expected.starts_with(card.comment)) << card.name << ": " << card.comment;
  } else {
    EXPECT_EQ(card.comment, expected) << card.name;
  }
}

void ExpectValue(const Card& card, const ExpectedKey& key) {
  char type = 0;
  int status = 0;
  fits_get_keytype(const_cast<char*>(card.value.c_str()), &type, &status);
  EXPECT_EQ(type, key.type) << card.name << " = " << card.value;
  if (key.type == 'C') {
    // 'text   ' -> text: a string value is quoted and padded with blanks.
    std::string text = card.value.size() >= 2 ? card.value.substr(1, card.value.size() - 2) : card.value;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, key.value) << card.name;
  } else {
    EXPECT_DOUBLE_EQ(std::stod(card.value), std::stod(key.value)) << card.name;
  }
}

TEST_F(FitsWriterTest, WritesTheStationHeaderInOrder) {
  const FitsReport report = writer.SaveFitsFile(Input(12, 5));

  ASSERT_EQ(report.status, 0) << report.hostMessage;
  EXPECT_EQ(report.fileName, datapath + "ABC_20240321_101500_59.fit");
  EXPECT_EQ(report.resultLine, "Actual FITS " + report.fileName + " written; 12rows x 5cols");
  EXPECT_EQ(report.hostMessage, "$HST:FITS #1 12rows x 5cols " + report.fileName);

  // Start 10:15:00.250 is second 36900 of the day; 5 columns of 0.25 s end at 10:15:01.
  // Pixels run from 0 (column 0's counter bytes) to 75 (column 4, position 11).
  const std::vector<ExpectedKey> expected = {
      {"DATE", 'C', "2024-03-21", "Time of observation"},
      {"CONTENT", 'C', "2024/03/21  Radio flux density, MERVANE (ABC)", "Title of image"},
      {"ORIGIN", 'C', "Test Observatory", "Organization name"},
      {"TELESCOP", 'C', "Radio Spectrometer", "Type of instrument"},
      {"INSTRUME", 'C', "ABC", "Name of the spectrometer"},
      {"OBJECT", 'C', "Sun", "object description"},
      {"DATE-OBS", 'C', "2024/03/21", "Date observation starts"},
      {"TIME-OBS", 'C', "10:15:00.250", "Time observation starts"},
      {"DATE-END", 'C', "2024/03/21", "date observation ends"},
      {"TIME-END", 'C', "10:15:01", "time observation ends"},
      {"BZERO", 'F', "0", "scaling offset"},
      {"BSCALE", 'F', "1", "scaling factor"},
      {"BUNIT", 'C', "digits", "z-axis title"},
      {"DATAMIN", 'I', "0", "minimum element in image"},
      {"DATAMAX", 'I', "75", "maximum element in image"},
      {"CRVAL1", 'F', "36900", "value on axis 1 at reference pixel [sec of day]"},
      {"CRPIX1", 'I', "0", "reference pixel of axis 1"},
      {"CTYPE1", 'C', "Time [UT]", "title of axis 1"},
      {"CDELT1", 'F', "0.25", "step between first and second element in x-axis [sec]"},
      {"CRVAL2", 'F', "12", "value on axis 2 at the reference pixel"},
      {"CRPIX2", 'I', "0", "reference pixel of axis 2"},
      {"CTYPE2", 'C', "Frequency [MHz]", "title of axis 2"},
      {"CDELT2", 'F', "-1", "step between first and second element in axis"},
      {"OBS_LAT", 'F', "46.5", "observatory latitude in degree"},
      {"OBS_LAC", 'C', "N", "observatory latitude code {N,S}"},
      {"OBS_LON", 'F', "7.25", "observatory longitude in degree"},
      {"OBS_LOC", 'C', "E", "observatory longitude code {E,W}"},
      {"OBS_ALT", 'F', "560", "observatory altitude in meter asl"},
      {"FRQFILE", 'C', "FRQ00001.CFG", "name of frequency file"},
      {"PWM_VAL", 'I', "300", "PWM value to control tuner gain"},
  };

  FitsReadBack file(report.fileName);
  std::vector<Card> station;
  for (const Card& card : file.cards()) {
    static const std::regex mandatory("SIMPLE|BITPIX|NAXIS[12]?|EXTEND|COMMENT");
    if (!std::regex_match(card.name, mandatory)) station.push_back(card);
  }
  ASSERT_EQ(file.status(), 0);
  EXPECT_EQ(file.integer("BITPIX"), 8);
  EXPECT_EQ(file.integer("NAXIS1"), 5);
  EXPECT_EQ(file.integer("NAXIS2"), 12);
  ASSERT_EQ(station.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(station[i].name, expected[i].name);
    ExpectValue(station[i], expected[i]);
    ExpectComment(station[i], expected[i].comment);
  }
}

struct ImageCase {
  const char* name;
  int channels;
  int columns;
  int storedSamples;   // < 0: every column complete
  int lastColumnMean;  // housekeeping byte 7 of the last column; -1 without housekeeping

  friend void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }
};

class FitsImageTest : public FitsWriterTest, public ::testing::WithParamInterface<ImageCase> {};

// The image shows the last channel in its first row, time running fastest; with
// more than 8 channels the first eight positions of every column are counter,
// gain and mean bytes in the file, while the caller's buffer stays as it was.
TEST_P(FitsImageTest, RowsRunFromTheLastChannel) {
  const ImageCase& c = GetParam();
  FitsInput in = Input(c.channels, c.columns);
  in.storedSamples = c.storedSamples;
  const int storedInLast = c.storedSamples < 0 ? c.channels : c.storedSamples - (c.columns - 1) * c.channels;
  for (int p = storedInLast; p < c.channels; ++p)
    buffer[static_cast<std::size_t>((c.columns - 1) * c.channels + p)] = 0xEE;
  const std::vector<std::uint8_t> handed = buffer;

  const FitsReport report = writer.SaveFitsFile(in);
  ASSERT_EQ(report.status, 0) << report.hostMessage;

  const bool housekeeping = c.lastColumnMean >= 0;
  auto expectedByte = [&](int j, int p) -> int {
    const bool last = j == c.columns - 1;
    if (housekeeping && p < 6) return j;
    if (housekeeping && p == 6) return kAgcByte;
    if (housekeeping && p == 7) return last ? c.lastColumnMean : 16 * j + 10;
    if (last && p >= storedInLast) return 0;
    return 16 * j + p;
  };
  FitsReadBack file(report.fileName);
  const std::vector<std::uint8_t> image = file.image(static_cast<long>(c.channels) * c.columns);
  ASSERT_EQ(file.status(), 0);
  for (int r = 0; r < c.channels; ++r) {
    for (int j = 0; j < c.columns; ++j) {
      const int p = c.channels - 1 - r;
      EXPECT_EQ(image[static_cast<std::size_t>(r * c.columns + j)], expectedByte(j, p))
          << "row " << r << " column " << j;
    }
  }
  EXPECT_EQ(buffer, handed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitsImageTest,
    ::testing::Values(ImageCase{"Full12", 12, 5, -1, 16 * 4 + 10}, ImageCase{"EightChannelsUntouched", 8, 3, -1, -1},
                      // Last column stopped after position 8 (72): its mean counts 9..11 as 0: 72 / 4 = 18.
                      ImageCase{"StoppedEarly", 12, 5, 4 * 12 + 9, 18},
                      ImageCase{"StoppedEarlyWithoutHousekeeping", 8, 3, 2 * 8 + 3, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  char mmode;
  bool calibrated;
  std::uint8_t digit;
  CalibrationRecord record;  // record 0, for image row 0; the other records are all zero
  int rowZeroPixel;
  int otherRowsPixel;  // rows whose record is zero: (digit - 0) / 0 runs into the upper clamps
  const char* bunit;   // nullptr: no BUNIT key

  friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class FitsModeTest : public FitsWriterTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FitsModeTest, PixelsFollowTheMeasurementMode) {
  const ModeCase& c = GetParam();
  FitsInput in = Input(3, 2);
  std::fill(buffer.begin(), buffer.end(), c.digit);
  calibration->records[0] = c.record;
  calibration->calibrationLoaded = c.calibrated;
  in.mmode = c.mmode;

  const FitsReport report = writer.SaveFitsFile(in);
  ASSERT_EQ(report.status, 0) << report.hostMessage;

  FitsReadBack file(report.fileName);
  const std::vector<std::uint8_t> image = file.image(6);
  EXPECT_EQ(image, (std::vector<std::uint8_t>{
                       static_cast<std::uint8_t>(c.rowZeroPixel), static_cast<std::uint8_t>(c.rowZeroPixel),
                       static_cast<std::uint8_t>(c.otherRowsPixel), static_cast<std::uint8_t>(c.otherRowsPixel),
                       static_cast<std::uint8_t>(c.otherRowsPixel), static_cast<std::uint8_t>(c.otherRowsPixel)}));
  EXPECT_EQ(file.integer("DATAMIN"), std::min(c.rowZeroPixel, c.otherRowsPixel));
  EXPECT_EQ(file.integer("DATAMAX"), std::max(c.rowZeroPixel, c.otherRowsPixel));
  ASSERT_EQ(file.has("BUNIT"), c.bunit != nullptr);
  if (c.bunit != nullptr) {
    EXPECT_EQ(file.text("BUNIT"), c.bunit);
  }
  EXPECT_EQ(file.status(), 0);
}

// Pixels worked out by hand in single precision:
//   flux density:  trunc(45 log10((10^L - c5) c4 + 10)), L = (d - c2) / c3 within 0.43 .. 5.65, sfu >= -9
//   antenna temp.: trunc(40 log10(10^L 290 - c5) + 0.5), L within 0.43 .. 6.3, T >= 2.7
INSTANTIATE_TEST_SUITE_P(
    Cases, FitsModeTest,
    ::testing::Values(
        // d = c2, c3 = 0: 0/0 gives L = 0.43, 10^0.43 = 2.69, 45 log10(12.69) = 49.66.
        ModeCase{"FluxUndefinedQuotient", '2', true, 100, {0, 0, 100, 0, 1, 0}, 49, 45, "45*log(sfu+10)"},
        // L = 4, sfu = 100, 45 log10(110) = 91.86.
        ModeCase{"Flux", '2', true, 150, {0, 0, 50, 25, 0.01f, 0}, 91, 45, "45*log(sfu+10)"},
        // L = 10 -> 5.65, sfu = 4.5e8, 45 log10(..) = 389: clipped to 255.
        ModeCase{"FluxClipped", '2', true, 250, {0, 0, 0, 25, 1000, 0}, 255, 45, "45*log(sfu+10)"},
        // L = 2, T = 29000, 40 log10(29000) + 0.5 = 178.996.
        ModeCase{"AntennaTemperature", '1', true, 150, {0, 0, 50, 50, 0, 0}, 178, 255, "40*log(Tant)"},
        // L = 0 -> 0.43, T = 780 - 1000 -> 2.7, 40 log10(2.7) + 0.5 = 17.75.
        ModeCase{"AntennaTemperatureFloor", '1', true, 60, {0, 0, 60, 10, 0, 1000}, 17, 255, "40*log(Tant)"},
        ModeCase{"AntennaWithoutCalibration", '1', false, 150, {0, 0, 50, 50, 0, 0}, 150, 150, nullptr},
        ModeCase{"FluxWithoutCalibration", '2', false, 150, {0, 0, 50, 25, 0.01f, 0}, 150, 150, nullptr},
        ModeCase{"RawDigitsWithCalibration", '3', true, 150, {0, 0, 50, 25, 0.01f, 0}, 150, 150, "digits"},
        ModeCase{"OtherModeRaw", '0', true, 150, {0, 0, 50, 25, 0.01f, 0}, 150, 150, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop leaves the last column partly filled, and a file that follows a
// pause of the stream may begin mid-sweep; positions without a sample are 0
// in the image even where a calibration would turn digit 0 into a level.
TEST_F(FitsWriterTest, UnstoredPositionsAreZeroInCalibratedModes) {
  FitsInput in = Input(3, 2);
  in.storedSamples = 4;  // column 1 holds position 0 only
  in.mmode = '2';
  calibration->calibrationLoaded = true;  // all records zero: every stored digit becomes 45

  const FitsReport report = writer.SaveFitsFile(in);
  ASSERT_EQ(report.status, 0) << report.hostMessage;
  EXPECT_EQ(FitsReadBack(report.fileName).image(6), (std::vector<std::uint8_t>{45, 0, 45, 0, 45, 45}));

  in.start.second = 1;
  in.firstStoredSample = 2;  // column 0 holds position 2 only
  const FitsReport midSweep = writer.SaveFitsFile(in);
  ASSERT_EQ(midSweep.status, 0) << midSweep.hostMessage;
  EXPECT_EQ(FitsReadBack(midSweep.fileName).image(6), (std::vector<std::uint8_t>{45, 0, 0, 0, 0, 45}));
}

TEST_F(FitsWriterTest, TableListsColumnTimesAndRowFrequencies) {
  const FitsReport report = writer.SaveFitsFile(Input(12, 5));
  ASSERT_EQ(report.status, 0) << report.hostMessage;

  FitsReadBack file(report.fileName);
  file.moveTo(2);
  EXPECT_EQ(file.text("XTENSION"), "BINTABLE");
  EXPECT_EQ(file.integer("NAXIS2"), 1);
  EXPECT_EQ(file.text("TTYPE1"), "TIME");
  EXPECT_EQ(file.text("TTYPE2"), "FREQUENCY");
  EXPECT_EQ(file.text("TFORM1"), "5D8.3");
  EXPECT_EQ(file.text("TFORM2"), "12D8.3");
  for (const char* key : {"TUNIT1", "TUNIT2", "EXTNAME"}) EXPECT_FALSE(file.has(key)) << key;
  for (const auto& [key, value] : {std::pair{"TSCAL1", 1.0}, {"TZERO1", 0.0}, {"TSCAL2", 1.0}, {"TZERO2", 0.0}}) {
    EXPECT_EQ(file.real(key), value) << key;
    EXPECT_EQ(file.comment(key), "") << key;
  }
  EXPECT_EQ(file.column(1, 5), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  std::vector<double> rowFrequencies;
  for (int p = 11; p >= 0; --p) rowFrequencies.push_back(FrequencyOf(p));
  EXPECT_EQ(file.column(2, 12), rowFrequencies);
  EXPECT_EQ(file.status(), 0);
}

struct MidnightCase {
  const char* name;
  LocalTime start;
  const char* dateObs;
  const char* dateEnd;

  friend void PrintTo(const MidnightCase& c, std::ostream* out) { *out << c.name; }
};

class FitsMidnightTest : public FitsWriterTest, public ::testing::WithParamInterface<MidnightCase> {};

// A file started at 23:59:00 with 3600 columns of 0.25 s ends 14 minutes into
// the next day; its times still count from the start date's midnight.
TEST_P(FitsMidnightTest, FileCrossingMidnightEndsOnTheNextDay) {
  FitsInput in = Input(1, 3600);
  in.start = GetParam().start;

  const FitsReport report = writer.SaveFitsFile(in);
  ASSERT_EQ(report.status, 0) << report.hostMessage;

  FitsReadBack file(report.fileName);
  EXPECT_EQ(file.real("CRVAL1"), 86340.0);
  EXPECT_EQ(file.real("CDELT1"), 0.25);
  EXPECT_EQ(file.text("DATE-OBS"), GetParam().dateObs);
  EXPECT_EQ(file.text("TIME-OBS"), "23:59:00.000");
  EXPECT_EQ(file.text("DATE-END"), GetParam().dateEnd);
  EXPECT_EQ(file.text("TIME-END"), "00:14:00");
  file.moveTo(2);
  EXPECT_EQ(file.column(1, 3600).back(), 899.75);
  EXPECT_EQ(file.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, FitsMidnightTest,
    ::testing::Values(MidnightCase{"NextDay", {2024, 3, 21, 23, 59, 0, 0}, "2024/03/21", "2024/03/22"},
                      MidnightCase{"LeapDay", {2024, 2, 28, 23, 59, 0, 0}, "2024/02/28", "2024/02/29"},
                      MidnightCase{"NewYear", {2023, 12, 31, 23, 59, 0, 0}, "2023/12/31", "2024/01/01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitsWriterTest, SecondFileInTheSameSecondKeepsTheFirst) {
  FitsInput in = Input(3, 2);
  std::fill(buffer.begin(), buffer.end(), 1);
  ASSERT_EQ(writer.SaveFitsFile(in).status, 0);
  std::fill(buffer.begin(), buffer.end(), 2);
  const FitsReport second = writer.SaveFitsFile(in);

  ASSERT_EQ(second.status, 0) << second.hostMessage;
  const std::string first = datapath + "ABC_20240321_101500_59.fit";
  EXPECT_EQ(second.fileName, datapath + "ABC_20240321_101500_59_2.fit");
  EXPECT_EQ(second.hostMessage, "$HST:FITS #2 3rows x 2cols " + second.fileName + " (" + first + " exists)");
  std::vector<std::string> names = folder.fileNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ABC_20240321_101500_59.fit", "ABC_20240321_101500_59_2.fit"}));
  EXPECT_EQ(FitsReadBack(first).image(6), std::vector<std::uint8_t>(6, 1));
  EXPECT_EQ(FitsReadBack(second.fileName).image(6), std::vector<std::uint8_t>(6, 2));
}

struct TakenNameCase {
  const char* name;
  void (*occupy)(const std::string& name);
  bool (*stillThere)(const std::string& name);

  friend void PrintTo(const TakenNameCase& c, std::ostream* out) { *out << c.name; }
};

class FitsTakenNameTest : public FitsWriterTest, public ::testing::WithParamInterface<TakenNameCase> {};

// Whatever holds the name stays as it is; the files go under the next free numbers.
TEST_P(FitsTakenNameTest, ATakenNameGetsTheNextFreeNumber) {
  const FitsInput in = Input(3, 2);
  const std::string name = FitsFileName(in.datapath, in.instrument, in.start, in.focusCode);
  GetParam().occupy(name);

  const FitsReport second = writer.SaveFitsFile(in);
  const FitsReport third = writer.SaveFitsFile(in);

  ASSERT_EQ(second.status, 0) << second.hostMessage;
  ASSERT_EQ(third.status, 0) << third.hostMessage;
  EXPECT_EQ(second.fileName, datapath + "ABC_20240321_101500_59_2.fit");
  EXPECT_EQ(third.fileName, datapath + "ABC_20240321_101500_59_3.fit");
  EXPECT_EQ(FitsReadBack(third.fileName).status(), 0);
  EXPECT_TRUE(GetParam().stillThere(name));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitsTakenNameTest,
    ::testing::Values(
        TakenNameCase{"File",
                      [](const std::string& n) { std::ofstream(n) << "keep"; },
                      [](const std::string& n) {
                        std::ifstream in(n);
                        return std::string(std::istreambuf_iterator<char>(in), {}) == "keep";
                      }},
        TakenNameCase{"Folder", [](const std::string& n) { std::filesystem::create_directory(n); },
                      [](const std::string& n) { return std::filesystem::is_directory(n); }},
        TakenNameCase{"DanglingLink", [](const std::string& n) { std::filesystem::create_symlink("nowhere", n); },
                      [](const std::string& n) { return std::filesystem::is_symlink(n); }}),
    [](const auto& info) { return std::string(info.param.name); });

// cfitsio reads brackets and parentheses in a name as filename syntax; the
// file must land under exactly the name built from the settings.
TEST_F(FitsWriterTest, FileNameIsTakenLiterally) {
  FitsInput in = Input(3, 2);
  in.instrument = "LAB(2)[1]";

  const FitsReport report = writer.SaveFitsFile(in);

  ASSERT_EQ(report.status, 0) << report.hostMessage;
  EXPECT_EQ(folder.fileNames(), std::vector<std::string>{"LAB(2)[1]_20240321_101500_59.fit"});
}

struct FailureCase {
  const char* name;
  const char* subfolder;  // appended to the scratch folder to form the datapath

  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class FitsFailureTest : public FitsWriterTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed write is reported with cfitsio's own words, never as a written file.
TEST_P(FitsFailureTest, FailureIsReportedWithCfitsiosText) {
  datapath = folder.prefix() + GetParam().subfolder;
  FitsInput in = Input(3, 2);
  const std::string name = FitsFileName(in.datapath, in.instrument, in.start, in.focusCode);

  const FitsReport report = writer.SaveFitsFile(in);

  EXPECT_EQ(report.status, FILE_NOT_CREATED);
  EXPECT_EQ(report.fileName, name);
  const std::string head = "$HST:FITS #1 write failed: " + name + ": " + StatusText(report.status);
  EXPECT_EQ(report.hostMessage.substr(0, head.size()), head) << report.hostMessage;
  // The folder's own state, not the library's guess at it.
  EXPECT_TRUE(report.hostMessage.ends_with(": the folder " + folder.prefix() + "missing does not exist"))
      << report.hostMessage;
  EXPECT_EQ(report.resultLine, "Actual FITS " + name + " not written; 3rows x 2cols");
  EXPECT_EQ(writer.fileCounter(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitsFailureTest, ::testing::Values(FailureCase{"MissingFolder", "missing/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk, as far as this process is concerned: files may not grow
// beyond `bytes` while it lives (the signal that would end the process is
// ignored, so the write fails instead).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = SIG_DFL;
};

TEST_F(FitsWriterTest, AFileThatCannotBeCompletedIsRemovedAndSaidSo) {
  const FitsInput in = Input(200, 400);  // an image of 80000 bytes
  FitsReport report;
  {
    const FileSizeLimit full(20000);
    report = writer.SaveFitsFile(in);
  }
  EXPECT_NE(report.status, 0);
  EXPECT_TRUE(report.hostMessage.starts_with("$HST:FITS #1 write failed: " + report.fileName + ": "))
      << report.hostMessage;
  EXPECT_TRUE(report.hostMessage.ends_with("; the partial file was removed")) << report.hostMessage;
  EXPECT_EQ(report.resultLine, "Actual FITS " + report.fileName + " not written; 200rows x 400cols");
  EXPECT_TRUE(folder.fileNames().empty()) << "no partial file stays behind";
}

struct RejectCase {
  const char* name;
  int channels, columns, sweepsPerSecond;
  std::size_t bufferBytes;

  friend void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.name; }
};

class FitsRejectTest : public FitsWriterTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(FitsRejectTest, InputThatCannotMakeAFileIsNotWritten) {
  const RejectCase& c = GetParam();
  FitsInput in = Input(3, 2);
  in.channels = c.channels;
  in.columns = c.columns;
  in.sweepsPerSecond = c.sweepsPerSecond;
  in.spectrogram = std::span(buffer).first(c.bufferBytes);

  const FitsReport report = writer.SaveFitsFile(in);

  EXPECT_EQ(report.status, kFitsInputRejected);
  EXPECT_TRUE(report.hostMessage.starts_with("$HST:FITS #1 not written: ")) << report.hostMessage;
  EXPECT_NE(report.resultLine.find(" not written; "), std::string::npos) << report.resultLine;
  EXPECT_TRUE(folder.fileNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FitsRejectTest,
                         ::testing::Values(RejectCase{"NoSweepRate", 3, 2, 0, 6}, RejectCase{"NoChannels", 0, 2, 4, 6},
                                           RejectCase{"NoColumns", 3, 0, 4, 6}, RejectCase{"ShortBuffer", 3, 2, 4, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitsWriterTest, CounterNumbersEveryCallAndRestartsAfterReset) {
  FitsInput in = Input(3, 2);
  const FitsReport first = writer.SaveFitsFile(in);
  EXPECT_EQ(first.hostMessage, "$HST:FITS #1 3rows x 2cols " + first.fileName);
  in.sweepsPerSecond = 0;
  EXPECT_TRUE(writer.SaveFitsFile(in).hostMessage.starts_with("$HST:FITS #2 not written"));
  EXPECT_EQ(writer.fileCounter(), 2u);

  writer.ResetFileCounter();
  in.sweepsPerSecond = 4;
  in.start.second += 1;  // a file of its own name
  EXPECT_EQ(writer.fileCounter(), 0u);
  const FitsReport afterReset = writer.SaveFitsFile(in);
  EXPECT_EQ(afterReset.hostMessage, "$HST:FITS #1 3rows x 2cols " + afterReset.fileName);
}

// Other writers share the file system, so the free space read again a
// moment later may differ a little: the share is compared, not the bytes.
TEST_F(FitsWriterTest, ReportsTheFreeSpaceWhereTheFileWent) {
  const FitsReport report = writer.SaveFitsFile(Input(3, 2));
  const std::string shareOnDataFolder = " percent of the space on " + datapath + " is free: ";
  const std::string now = DiskSpaceLine(datapath);
  ASSERT_NE(report.freeSpaceLine.find(shareOnDataFolder), std::string::npos) << report.freeSpaceLine;
  ASSERT_NE(now.find(shareOnDataFolder), std::string::npos) << now;
  EXPECT_NEAR(std::stod(report.freeSpaceLine), std::stod(now), 0.5) << report.freeSpaceLine << " against " << now;
}

// The header dates DATE-OBS and DATE-END are written with slashes, a form the
// verifier does not accept for those keys; everything else must pass. On a
// month's first nine days the verifier also guesses a two-digit year in them.
TEST_F(FitsWriterTest, FitsverifyFindsOnlyTheSlashedDates) {
  if (!Installed("fitsverify")) GTEST_SKIP() << "fitsverify is not installed";
  calibration->calibrationLoaded = true;
  struct Case {
    LocalTime start;
    const char* date;
    int yearGuesses;
  };
  for (const Case& c : {Case{{2024, 3, 21, 10, 15, 0, 250}, "2024/03/21", 0},
                        Case{{2027, 1, 4, 10, 15, 0, 250}, "2027/01/04", 2}}) {
    FitsInput in = Input(12, 5);
    in.mmode = '2';
    in.start = c.start;
    const FitsReport report = writer.SaveFitsFile(in);
    ASSERT_EQ(report.status, 0) << report.hostMessage;

    const FitsverifyResult result = Fitsverify(report.fileName);
    EXPECT_EQ(result.slashDateWarnings, c.yearGuesses) << result.output;
    EXPECT_EQ(result.warningsBeyondSlashDates(), 0) << result.output;
    EXPECT_EQ(result.dateErrorKeys, (std::vector<std::string>{"DATE-END", "DATE-OBS"})) << result.output;
    for (const std::string& date : result.dateErrorValues) EXPECT_EQ(date, c.date);
    EXPECT_EQ(result.errors, 2) << result.output;
  }
}

// Another reader than cfitsio sees the same image, header and table.
TEST_F(FitsWriterTest, AstropyReadsTheFile) {
  const std::optional<std::string> python = PythonWithAstropy();
  if (!python) GTEST_SKIP() << "no python3 with astropy";
  FitsInput in = Input(12, 5);
  in.start = {2024, 3, 21, 23, 59, 59, 500};
  const FitsReport report = writer.SaveFitsFile(in);
  ASSERT_EQ(report.status, 0) << report.hostMessage;

  const auto [exitStatus, output] = RunCommand(*python + " '" FITS_ASTROPY_CHECK "' '" + report.fileName + "'");
  EXPECT_EQ(exitStatus, 0) << output;
}

}  // namespace
