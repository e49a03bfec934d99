// The light-curve file: name, header and row formats, the flux conversion
// with its clamps, the append with a header for a new file, whole rows on a
// full disk, a missing folder and names that are not plain files.
#include "products/lightcurve_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

#include "base/append_file.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

// One row of the conversion table: the arguments of LightcurveFlux and the flux it has to return.
// The mean digit is sum / count / divisor, and record holds the offset, slope, gain and background
// that turn it into a flux.
struct FluxCase {
  const char* name;
  float sum;
  std::int32_t count;
  std::int32_t divisor;
  CalibrationRecord record;
  std::int32_t mark;
  float expected;

  // GoogleTest finds this through argument-dependent lookup and prints the case name when a case
  // fails, instead of dumping the bytes of the struct.
  friend void PrintTo(const FluxCase& c, std::ostream* out) { *out << c.name; }
};

class LightcurveFluxTest : public ::testing::TestWithParam<FluxCase> {};

TEST_P(LightcurveFluxTest, ConvertsTheMeanDigit) {
  const FluxCase& c = GetParam();
  // The tolerance scales with the expected flux, so 10000 may be off by 0.1 and 180 by 0.0018. For
  // an expected 0 it shrinks to nothing, and the unmarked channel has to give exactly 0.
  EXPECT_NEAR(LightcurveFlux(c.sum, c.count, c.divisor, c.record, c.mark), c.expected, std::fabs(c.expected) * 1e-5f);
}

// Record fields: channel, c1, c2 (digit offset), c3 (digits per decade), c4 (gain), c5 (background).
INSTANTIATE_TEST_SUITE_P(
    Cases, LightcurveFluxTest,
    ::testing::Values(
        // 800 / 2 / 4 = 100 digits; (100 - 0) / 50 = 2 decades; (100 - 10) * 2
        FluxCase{"MeanDigitThroughTheRecord", 800, 2, 4, {1, 0, 0, 50, 2, 10}, 1, 180.0f},
        // (100 - 100) / 0 is undefined: the lowest decade, 10^0.43
        FluxCase{"UndefinedQuotientTakesTheLowestDecade", 400, 1, 4, {1, 0, 100, 0, 1, 0}, 1, std::pow(10.0f, 0.43f)},
        FluxCase{"NegativeDecadeTakesTheLowest", 40, 1, 4, {1, 0, 100, 10, 1, 0}, 1, std::pow(10.0f, 0.43f)},
        FluxCase{
            "DecadeAboveTheTopTakesTheTop", 4000, 1, 4, {1, 0, 0, 100, 0.01f, 0}, 1, std::pow(10.0f, 5.65f) * 0.01f},
        FluxCase{"FluxBelowMinusTenIsMinusTen", 40, 1, 4, {1, 0, 100, 10, 1, 100}, 1, -10.0f},
        FluxCase{"FluxAboveTenThousandIsTenThousand", 4000, 1, 4, {1, 0, 0, 100, 1, 0}, 1, 10000.0f},
        FluxCase{"ChargePumpDivisorOne", 100, 1, 1, {1, 0, 0, 50, 2, 10}, 1, 180.0f},
        FluxCase{"UnmarkedChannelGivesZero", 800, 2, 4, {1, 0, 0, 50, 2, 10}, 0, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets the date alone and leaves the time of day at its defaults, which is enough because a
// light-curve name carries no time.
ClockSnapshot Snapshot(int year, int month, int day) {
  ClockSnapshot s;
  s.year = static_cast<std::uint16_t>(year);
  s.month = static_cast<std::uint16_t>(month);
  s.day = static_cast<std::uint16_t>(day);
  return s;
}

}  // namespace

TEST(LightcurveFile, NamesCarryFolderDateKindAndTitle) {
  // The folder goes in front as given, so it has to bring its own slash, and an empty one leaves a
  // bare name. Month and day are padded to two digits, and a blank in the title is kept.
  EXPECT_EQ(LightcurveFileName("lc/", LightcurveKind::ADU, Snapshot(2026, 3, 7), "LPD"), "lc/LC20260307_ADU_LPD.txt");
  EXPECT_EQ(LightcurveFileName("", LightcurveKind::SFU, Snapshot(2026, 12, 31), "X Y"), "LC20261231_SFU_X Y.txt");
}

TEST(LightcurveFile, HeaderListsThreeChannelsThenSevenZeros) {
  // Three of the ten values are set and the rest start at zero, which gives the seven 0.000MHz
  // columns. 171.0625 lies exactly between two three-decimal numbers and is printed as 171.062,
  // the even neighbour.
  const LightcurveValues frequencies{45.0f, 171.0625f, 869.5f};
  EXPECT_EQ(LightcurveHeader(frequencies, 77),
            "Time_UT,45.000MHz,171.062MHz,869.500MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz,"
            " 0.000MHz,SW-version 1.25, Mervane,pwm=77\n");
}

TEST(LightcurveFile, RowFormat) {
  // -10 and 10000 are the limits of the flux clamp. 10000.000 fills the nine-character column
  // completely, so a higher limit would push the columns out of line.
  const LightcurveValues values{12.5f, -10.0f, 10000.0f};
  EXPECT_EQ(LightcurveRow(13.25f, values),
            " 13.2500,   12.500,  -10.000,10000.000,    0.000,    0.000,    0.000,    0.000,    0.000,    0.000,"
            "    0.000\n");
}

TEST(LightcurveFile, HeaderOnlyWhenTheFileIsNew) {
  TempFolder folder;
  LightcurveFile file;
  ASSERT_TRUE(file.Append({}, "day.txt", "H\n", "r1\n").written);
  ASSERT_TRUE(file.Append({}, "day.txt", "H\n", "r2\n").written);
  EXPECT_EQ(folder.read("day.txt"), "H\nr1\nr2\n");
  EXPECT_FALSE(file.headerNeeded);

  // An empty file left by an attempt that could not write still gets its header.
  folder.write("empty.txt", "");
  file.headerNeeded = true;  // what midnight does; the file itself decides
  ASSERT_TRUE(file.Append({}, "empty.txt", "H\n", "r\n").written);
  EXPECT_EQ(folder.read("empty.txt"), "H\nr\n");
  // The flag alone does not bring a second header: the file already holds bytes, so the row is
  // added straight after the old ones.
  file.headerNeeded = true;
  ASSERT_TRUE(file.Append({}, "empty.txt", "H\n", "s\n").written);
  EXPECT_EQ(folder.read("empty.txt"), "H\nr\ns\n");
}

// A header counts as done only once it is in a file, so a failed append must leave the flag set
// for the next try.
TEST(LightcurveFile, AMissingFolderFailsAndLeavesTheHeaderDue) {
  TempFolder folder;
  LightcurveFile file;
  EXPECT_FALSE(file.Append({}, "missing/day.txt", "H\n", "r\n").written);
  EXPECT_TRUE(file.headerNeeded);
}

namespace {

const std::string kRow = "r.........\n";  // 11 bytes
using Messages = std::vector<LevelledText>;

}  // namespace

TEST(LightcurveFile, AFullDiskDropsWholeRowsAndSaysSoOncePerOutage) {
  TempFolder folder;
  LightcurveFile file;
  Messages messages;
  // Collects the host messages of every call in order, so the comparison at the end also proves
  // that the calls in between said nothing.
  const auto append = [&](std::string_view row) {
    LightcurveWrite write = file.Append("", "day.txt", "H\n", row);
    messages.insert(messages.end(), write.hostMessages.begin(), write.hostMessages.end());
    return write.written;
  };
  {
    // The limit is 2 + 22 + 5 = 29 bytes. Header and two rows take 24, so five of the nine bytes
    // of the next row would still fit, and the file must show none of them. Leaving this block
    // lifts the limit again.
    const FileSizeLimit limit(2 + 2 * kRow.size() + 5);  // the third row would stop half-way
    EXPECT_TRUE(append(kRow));
    EXPECT_TRUE(append(kRow));
    EXPECT_FALSE(append("torn row\n"));
    EXPECT_FALSE(append("torn row\n"));
    EXPECT_EQ(folder.read("day.txt"), "H\n" + kRow + kRow);
  }
  EXPECT_TRUE(append("back\n"));
  EXPECT_EQ(folder.read("day.txt"), "H\n" + kRow + kRow + "back\n");
  EXPECT_EQ(messages, (Messages{{LogLevel::kError, "$HST:Error writing lightcurve day.txt: File too large"},
                                 {LogLevel::kWarning, "$HST:Lightcurve written again to day.txt, 2 rows lost"}}));
}

TEST(LightcurveFile, AFolderGoneBeforeTheRowSendsItToTheWorkingFolder) {
  TempFolder folder;
  folder.makeFolder("lc");
  std::filesystem::remove(folder.path() / "lc");  // removed after the last look at the settings
  LightcurveFile file;
  const LightcurveWrite first = file.Append("lc/", "day.txt", "H\n", "r1\n");
  EXPECT_TRUE(first.written);
  EXPECT_EQ(first.fileName, "day.txt");
  EXPECT_EQ(first.hostMessages,
            (Messages{{LogLevel::kWarning, "$HST:Light curve path missing: day.txt written to the working folder"}}));
  EXPECT_TRUE(file.Append("lc/", "day.txt", "H\n", "r2\n").hostMessages.empty());
  EXPECT_EQ(folder.read("day.txt"), "H\nr1\nr2\n");

  // Once the folder is back, the next row returns to it. The file there is new and gets a header
  // of its own, while r1 and r2 stay in the working folder.
  folder.makeFolder("lc");
  const LightcurveWrite back = file.Append("lc/", "day.txt", "H\n", "r3\n");
  EXPECT_EQ(back.fileName, "lc/day.txt");
  EXPECT_EQ(folder.read("lc/day.txt"), "H\nr3\n");
}

TEST(LightcurveFile, ANameThatIsNoFileIsSaidOnceAndTheRowsGoBesideIt) {
  TempFolder folder;
  folder.write("target.txt", "");
  folder.makeFolder("dir.txt");
  std::filesystem::create_symlink("target.txt", folder.path() / "link.txt");
  for (const auto& [name, reason] : {std::pair{"dir.txt", "is a directory"}, {"link.txt", "is a symbolic link"}}) {
    SCOPED_TRACE(name);
    // A new object for each name, because the warning is given once and the state left by the
    // first name must not silence the second.
    LightcurveFile file;
    const std::string fresh = AlternativeFileName(name, 1);
    const LightcurveWrite first = file.Append("", name, "H\n", "r1\n");
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.fileName, fresh);
    EXPECT_EQ(first.hostMessages,
              (Messages{{LogLevel::kWarning,
                         std::string("$HST:Lightcurve file ") + name + " " + reason + ": rows go to " + fresh}}));
    EXPECT_TRUE(file.Append("", name, "H\n", "r2\n").hostMessages.empty());
    EXPECT_EQ(folder.read(fresh), "H\nr1\nr2\n");
  }
  EXPECT_EQ(folder.read("target.txt"), "");  // never written through the link
}
