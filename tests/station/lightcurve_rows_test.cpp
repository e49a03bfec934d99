// Light-curve rows as the decoder makes them due: averages or flux
// densities of the marked channels, the day's file of the right kind, the
// header for a new file, and a folder that goes away. What the recorder does
// when a row cannot be written is in recorder_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "products/lightcurve_file.h"
#include "support/recording_products.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

constexpr char STX = 0x02;
constexpr int kChannels = 4;

// Three light-curve channels at sweep positions 0, 1 and 3; a row every
// `firstMark` sweeps.
std::string ProgramWithFirstMark(int firstMark) {
  return "[number_of_measurements_per_sweep]=4\n[number_of_sweeps_per_second]=4\n[external_lo]=0.0\n"
         "[on_line_testpoint_number]=1\n"
         "[0001]=45.000," +
         std::to_string(firstMark) + "\n[0002]=100.500,1\n[0003]=200.000,0\n[0004]=300.250,1\n";
}
const std::string kProgram = ProgramWithFirstMark(2);

class LightcurveRows : public StationFixture {
 protected:
  void SetUp() override {
    writeStationFile(stationFile("3"));
    Station& s = makeStation();
    StationDriver(s).ReadStationConfig(true);
    ASSERT_TRUE(load(kProgram));
    startAcquiring();
  }

  // The station file with measurement code `mode` and `lines` added.
  static std::string stationFile(const std::string& mode, const std::string& lines = "") {
    return std::string(kStationFile) + "[agclevel]=90\n[filetime]=10\n[mmode]=" + mode + "\n" + lines;
  }
  // Writes the station file and reads it as the periodic read does.
  void reconfigure(const std::string& text) {
    writeStationFile(text);
    StationDriver(station()).ReadStationConfig(false);
  }
  bool load(const std::string& programText) { return LoadProgram(station(), gui_, folder_, programText); }

  void startAcquiring() {
    startMeasuring();
    StationDriver(station()).ReadClock();
  }

  // Sweeps of the same four raw values.
  void sweeps(int count, std::array<unsigned, kChannels> values = {16, 32, 48, 64}) {
    std::string bytes(1, STX);
    for (int i = 0; i < count; ++i) {
      for (const unsigned v : values) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", v);
        bytes += digits;
      }
    }
    receive(bytes);
  }

  std::vector<std::string> lightcurveFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "lc")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

constexpr const char* kHeader =
    "Time_UT,45.000MHz,100.500MHz,300.250MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz,"
    " 0.000MHz,SW-version 1.25, Mervane,pwm=90\n";
constexpr const char* kSevenZeros = ",    0.000,    0.000,    0.000,    0.000,    0.000,    0.000,    0.000\n";
// The row of sweeps of the default values at the fixture's noon.
const std::string kNoonRow = std::string(" 12.0000,   16.000,   32.000,   64.000") + kSevenZeros;

long CountStartingWith(const std::vector<std::string>& messages, std::string_view prefix) {
  return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(prefix); });
}

}  // namespace

TEST_F(LightcurveRows, AduRowsAverageEachChannelOverTheCount) {
  sweeps(1, {16, 32, 48, 64});
  sweeps(1, {18, 34, 50, 66});  // the row closes at the end of this sweep
  sweeps(1, {20, 36, 52, 68});
  sweeps(1, {22, 38, 54, 70});
  EXPECT_EQ(folder_.read("lc/LC20261213_ADU_UNIT.txt"), std::string(kHeader) +
                                                            " 12.0000,   17.000,   33.000,   65.000" + kSevenZeros +
                                                            " 12.0000,   21.000,   37.000,   69.000" + kSevenZeros);
  EXPECT_EQ(station().buffers().lightcurve.count, 0);
  EXPECT_FLOAT_EQ(station().buffers().lightcurve.sums[1], 0.0f) << "nothing of a sweep is left for the next row";
}

TEST_F(LightcurveRows, EveryValueOfARowIsTakenFromTheSameSweepsAndTheRowHasItsLastSweepsTime) {
  // Sweeps come one per decoder pass, a second apart, and every sample tells
  // its sweep: 100 x (sweep + 1) + its position. So each value of a row shows
  // which sweeps it was taken from.
  constexpr int kRows = 3;
  constexpr std::array<unsigned, 3> kPositions{0, 1, 3};  // of the light-curve records
  for (const int mark : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "first mark " << mark);
    haltMeasuring();
    const std::string title = "MARK" + std::to_string(mark);  // a file of its own
    reconfigure(stationFile("3", "[titlecomment]=" + title + "\n"));
    ASSERT_TRUE(load(ProgramWithFirstMark(mark)));
    startAcquiring();
    std::string expected = kHeader;
    for (int sweep = 0; sweep < kRows * mark; ++sweep) {
      clock_.advanceMilliseconds(1000);
      StationDriver(station()).ReadClock();
      const unsigned level = 100 * static_cast<unsigned>(sweep + 1);
      sweeps(1, {level, level + 1, level + 2, level + 3});
      if ((sweep + 1) % mark != 0) continue;
      // This sweep closes the row of the `mark` sweeps up to it.
      const float meanLevel = 100.0f * (static_cast<float>(sweep + 1) - static_cast<float>(mark - 1) / 2.0f);
      LightcurveValues values{};
      for (std::size_t k = 0; k < kPositions.size(); ++k) values[k] = meanLevel + static_cast<float>(kPositions[k]);
      ClockSnapshot lastSweep;
      TakeClockSnapshot(clock_, lastSweep);
      expected += LightcurveRow(lastSweep.decimalHours, values);
    }
    receive(std::string(1, STX) + "00640065");  // the next sweep begun: its row waits for the sweep's end
    EXPECT_EQ(folder_.read("lc/LC20261213_ADU_" + title + ".txt"), expected);
  }
}

TEST_F(LightcurveRows, ModeTwoWithACalibrationMovesTheNextRowToTheFluxFileAndBack) {
  // Record r belongs to sweep position 3 - r. Mean digits: 16/4 = 4, 32/4 = 8, 64/4 = 16;
  // each record puts its channel at 10^2 and multiplies by its gain.
  folder_.write("CAL00001.prn", "calibration\n1,0,0,8,3,0\n0,0,0,0,0,0\n3,0,0,4,2,0\n4,0,0,2,1,0\n");
  ASSERT_TRUE(load(kProgram));  // with its calibration
  sweeps(3);                    // one ADU row
  reconfigure(stationFile("2"));
  sweeps(2);
  EXPECT_EQ(folder_.read("lc/LC20261213_SFU_UNIT.txt"),
            std::string(kHeader) + " 12.0000,  100.000,  200.000,  300.000" + kSevenZeros);

  std::filesystem::remove(folder_.path() / "CAL00001.prn");  // the calibration file is lost
  ASSERT_TRUE(load(kProgram));
  sweeps(2);
  const std::string adu = folder_.read("lc/LC20261213_ADU_UNIT.txt");
  EXPECT_EQ(std::count(adu.begin(), adu.end(), '\n'), 3) << "the header and both ADU rows, in one file: " << adu;
  EXPECT_EQ(lightcurveFiles(), (std::vector<std::string>{"LC20261213_ADU_UNIT.txt", "LC20261213_SFU_UNIT.txt"}));
}

TEST_F(LightcurveRows, WithoutLightcurveChannelsNoFileIsWritten) {
  ASSERT_TRUE(load(ProgramText(kChannels, 4)));  // no channel marked
  sweeps(8);
  EXPECT_TRUE(lightcurveFiles().empty());
}

TEST_F(LightcurveRows, ARowWithoutCountedSamplesIsNotWritten) {
  // A program change in the middle of a row that leaves no channel marked:
  // the row begun is never written, and nothing is said of it.
  sweeps(1);
  ASSERT_GT(station().buffers().lightcurve.count, 0);
  ASSERT_TRUE(load(ProgramText(kChannels, 4)));
  sweeps(3);
  EXPECT_TRUE(lightcurveFiles().empty());
  EXPECT_EQ(CountStartingWith(hostMessages(), "$HST:Error writing lightcurve"), 0);
}

TEST_F(LightcurveRows, AFolderRemovedBeforeTheFirstRowSendsEveryRowToTheWorkingFolder) {
  std::filesystem::remove_all(folder_.path() / "lc");  // after the last look at the settings
  sweeps(5);                                            // two rows
  EXPECT_EQ(folder_.read("LC20261213_ADU_UNIT.txt"), std::string(kHeader) + kNoonRow + kNoonRow);
  const auto messages = hostMessages();
  EXPECT_EQ(messages, std::vector<std::string>{
                          "$HST:Light curve path missing: LC20261213_ADU_UNIT.txt written to the working folder"});
  EXPECT_EQ(station().buffers().lightcurve.count, 1);
  EXPECT_FLOAT_EQ(station().buffers().lightcurve.sums[1], 32.0f) << "only the sweep after the last row";
}

TEST_F(LightcurveRows, TheFirstRowAfterMidnightStartsTheNextDaysFileWithItsHeader) {
  clock_.set({2026, 12, 13, 23, 59, 58, 0});
  ticks(3);
  startAcquiring();
  sweeps(3);
  clock_.set({2026, 12, 14, 0, 0, 1, 0});
  ticks(3);  // phase 1 sees midnight
  startAcquiring();  // the idle state machine of the ticks stopped it
  sweeps(2);
  const std::string firstRow = "  0.0003,   16.000,   32.000,   64.000" + std::string(kSevenZeros);
  EXPECT_EQ(folder_.read("lc/LC20261214_ADU_UNIT.txt"), std::string(kHeader) + firstRow);
  sweeps(2);
  EXPECT_EQ(folder_.read("lc/LC20261214_ADU_UNIT.txt"), std::string(kHeader) + firstRow + firstRow)
      << "the header only once";
  EXPECT_EQ(lightcurveFiles(), (std::vector<std::string>{"LC20261213_ADU_UNIT.txt", "LC20261214_ADU_UNIT.txt"}));
}

TEST_F(LightcurveRows, ALightcurveFolderRemovedMidRecordingNamesTheFallbackFileOnceAndTakesRowsAgainOnceBack) {
  Station& s = station();
  sweeps(2);  // one row in its folder
  std::filesystem::remove_all(folder_.path() / "lc");
  StationDriver(s).ReadStationConfig(false);
  startAcquiring();
  sweeps(4);  // two rows in the working folder
  folder_.makeFolder("lc");
  sweeps(2);  // back before the next read: the row is in its folder again

  const auto messages = hostMessages();
  const std::string fallback = "$HST:Light curve path missing: LC20261213_ADU_UNIT.txt written to the working folder";
  EXPECT_EQ(std::count(messages.begin(), messages.end(), fallback), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Folder lc/ is available, its files go there again"), 1);
  const auto rows = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') - 1; };
  EXPECT_EQ(rows(folder_.read("LC20261213_ADU_UNIT.txt")), 2);
  EXPECT_EQ(rows(folder_.read("lc/LC20261213_ADU_UNIT.txt")), 1) << "the first file went with its folder";
}

TEST_F(LightcurveRows, TheDaysFilesAreToldToProductListenersOnceTheDayEnded) {
  RecordingProducts products;
  station().addProductListener(products);
  clock_.set({2026, 12, 13, 23, 59, 58, 0});
  ticks(3);
  startAcquiring();
  sweeps(3);
  EXPECT_TRUE(products.told.empty());
  clock_.set({2026, 12, 14, 0, 0, 1, 0});
  startAcquiring();
  sweeps(2);  // a row of the new day before the rollover
  ticks(3);   // phase 1 sees midnight
  EXPECT_EQ(products.told, std::vector<std::string>{"lightcurves LC20261213_ADU_UNIT.txt"});
}

TEST_F(LightcurveRows, TheFirstRowAfterAStartHoldsOnlySamplesOfThatMeasurement) {
  sweeps(1, {1000, 1000, 1000, 1000});  // half a row, then the measurement stops
  haltMeasuring();
  sweeps(1, {1000, 1000, 1000, 1000});  // what comes after the stop is no sample of any row
  const std::string before = folder_.read("lc/LC20261213_ADU_UNIT.txt");
  startAcquiring();
  sweeps(2, {16, 32, 48, 64});
  EXPECT_EQ(folder_.read("lc/LC20261213_ADU_UNIT.txt"),
            (before.empty() ? std::string(kHeader) : before) + " 12.0000,   16.000,   32.000,   64.000" + kSevenZeros);
}

TEST_F(LightcurveRows, AProgramLoadedDuringARowStartsItsRowsAfresh) {
  sweeps(1);  // half a row of the first program
  ASSERT_TRUE(load("[number_of_measurements_per_sweep]=4\n[number_of_sweeps_per_second]=4\n[external_lo]=0.0\n"
                   "[0001]=45.000,0\n[0002]=100.500,0\n[0003]=200.000,1\n[0004]=300.250,0\n"));
  sweeps(1, {1000, 1000, 1000, 1000});
  EXPECT_EQ(folder_.read("lc/LC20261213_ADU_UNIT.txt"),
            "Time_UT,200.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz,"
            " 0.000MHz,SW-version 1.25, Mervane,pwm=90\n"
            " 12.0000, 1000.000,    0.000,    0.000" + std::string(kSevenZeros))
      << "no sum of the first program's channels reaches a row of the second";
}
