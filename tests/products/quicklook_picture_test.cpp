// Pictures of spectrogram files: the cells in the live window's colour scale,
// the UTC time axis, and the day's picture with files at their times.
#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "products/colour_scale.h"
#include "products/daily_picture.h"
#include "products/fits_test_support.h"
#include "products/fits_writer.h"
#include "products/picture_test_support.h"
#include "products/quicklook_picture.h"

namespace {

// A station file of `channels` x `columns` at 4 sweeps per second, raw
// digits; byte (column j, sweep position p) = (7 j + 13 p) mod 256.
std::string WriteStationFile(const ScratchFolder& folder, LocalTime start, int channels, int columns) {
  // The string as first argument selects the shared helper, not this overload again. Bytes wrap at
  // 256: column 39, position 15 gives 273 + 195 = 468, stored as 212.
  return WriteStationFile(folder.prefix(), start, channels, columns, "TEST",
                          [](int j, int p) { return static_cast<std::uint8_t>((7 * j + 13 * p) % 256); });
}

// Whatever stands at a picture's name is replaced by the picture: a FIFO is
// not waited for, and nothing is written through a link into another file.
TEST(QuicklookPicture, ReplacesWhatStandsAtItsNameAndWritesThroughNoLink) {
  // Captureless lambdas convert to these plain function pointers. An ASSERT inside one leaves just
  // that lambda, so the test would still go on to write the picture.
  const struct {
    const char* what;
    void (*place)(const std::filesystem::path& png, const std::filesystem::path& secret);
  } cases[] = {
      {"FIFO", [](const auto& png, const auto&) { ASSERT_EQ(::mkfifo(png.c_str(), 0600), 0); }},
      {"hard link", [](const auto& png, const auto& secret) { std::filesystem::create_hard_link(secret, png); }},
      {"symbolic link", [](const auto& png, const auto& secret) { std::filesystem::create_symlink(secret, png); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string fits = WriteStationFile(folder, {2026, 12, 15, 10, 0, 0, 0}, 16, 40);
    const std::filesystem::path secret = folder.path() / "secret";
    { std::ofstream(secret) << "password"; }
    // The obstacle goes in after the station file is written, because the picture's path is
    // derived from the name that file was given.
    c.place(QuicklookPath(fits), secret);
    EXPECT_EQ(WriteQuicklook(fits, QuicklookPath(fits)), "");
    // The text put in is 8 bytes long; a picture written through either kind of link would change
    // that size.
    EXPECT_EQ(std::filesystem::file_size(secret), 8u);
    // symlink_status does not follow links, so a symbolic link left in place fails here even if
    // its target is a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(QuicklookPath(fits))));
    // In the hard link case the count would still be 2 if the picture's name shared its file with
    // the other one.
    EXPECT_EQ(std::filesystem::hard_link_count(QuicklookPath(fits)), 1u);
  }
}

TEST(QuicklookPicture, RawCellsHaveTheColourOfTheirFitsValues) {
  ScratchFolder folder;
  constexpr int kChannels = 16, kColumns = 40;
  const std::string fits = WriteStationFile(folder, {2026, 12, 15, 10, 0, 0, 0}, kChannels, kColumns);
  const std::filesystem::path png = QuicklookPath(fits);
  // The last part of the name, 07, is the focus code that the shared helper sets for every file.
  ASSERT_EQ(png.filename(), "TEST_20261215_100000_07.png");
  // Raw is asked for because the observer's style removes each channel's background, and the
  // colours would then no longer follow directly from the bytes.
  ASSERT_EQ(WriteQuicklook(fits, png, PictureStyle::Raw), "");

  const SpectrogramRead read = ReadSpectrogramFile(fits);
  ASSERT_TRUE(read.file) << read.error;
  const SpectrogramFile& file = *read.file;
  // Of 16 channels 8 rows remain, sweep positions 15 at the top down to 8, so the rows left out
  // are positions 0 to 7.
  EXPECT_EQ(file.rows, kChannels - 8) << "the eight housekeeping rows are left out";
  // The layout is worked out a second time from the file just read. The width check below shows
  // whether it agrees with the picture written, on which every pixel position in the loop depends.
  const PictureLayout layout = LayoutOf(FilePicture(file, fits));
  const Png picture = ReadPng(png);
  ASSERT_EQ(cairo_surface_status(picture.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(picture.get()), layout.width);
  // Even 40 columns by 8 rows must give a picture of at least this size, so cells are many pixels
  // wide and the plot is scaled, not drawn one pixel per column.
  EXPECT_GE(layout.width, 640);
  EXPECT_GE(layout.height, 400);

  // Image row r holds sweep position channels-1-r; row 0 is drawn at the top.
  for (const auto& [column, row] : {std::pair{0, 0}, {39, 7}, {17, 3}, {25, 5}}) {
    // Adding 0.5 aims at the middle of the cell, where rounding cannot move the sample into a
    // neighbour.
    const int x = layout.plotLeft + static_cast<int>((column + 0.5) * layout.plotWidth / kColumns);
    const int y = layout.plotTop + static_cast<int>((row + 0.5) * layout.plotHeight / file.rows);
    // For column 17, row 3 the position is 12, so the byte is (119 + 156) mod 256 = 19. The file's
    // value and the pixel's colour are both checked against it.
    const int byte = (7 * column + 13 * (kChannels - 1 - row)) % 256;
    EXPECT_EQ(file.values[static_cast<std::size_t>(row * kColumns + column)], byte);
    EXPECT_EQ(PixelAt(picture.get(), x, y), ValueToColor(static_cast<float>(byte) / 255.0f))
        << "column " << column << ", row " << row;
  }
}

TEST(QuicklookPicture, TimeAxisOfAFileAcrossMidnightRunsOnInClockTime) {
  ScratchFolder folder;
  // 80 columns at 4 per second: 23:59:50 to 00:00:10.
  const std::string fits = WriteStationFile(folder, {2026, 12, 31, 23, 59, 50, 0}, 12, 80);
  const SpectrogramRead read = ReadSpectrogramFile(fits);
  ASSERT_TRUE(read.file) << read.error;
  ASSERT_EQ(read.file->timeAxis, TimeAxis::Clock);
  // Column 40 is 10 seconds after 86390, the start in seconds of the day. Times run on past 86400
  // and do not fall back to 0, which keeps the axis increasing.
  EXPECT_DOUBLE_EQ(read.file->times[40], 86400.0);

  const PictureGrid grid = FilePicture(*read.file, fits);
  // The title carries the starting date alone, and its end time is wrapped into the new day.
  EXPECT_NE(grid.title.find("2026-12-31   23:59:50 \u2013 00:00:10 UTC"), std::string::npos) << grid.title;
  std::vector<std::string> labels;
  for (const AxisTick& tick : TimeTicks(grid)) labels.push_back(tick.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"23:59:50", "23:59:55", "00:00:00", "00:00:05", "00:00:10"}));
  const std::vector<AxisTick> ticks = TimeTicks(grid);
  ASSERT_EQ(ticks.size(), 5u);
  // Midnight is 10 of the file's 20 seconds along, hence half the plot's width.
  EXPECT_DOUBLE_EQ(ticks[2].offset, grid.plotWidth / 2.0) << "midnight in the middle of the plot";
}

// Tick steps for axes of every kind of value: round steps where the values
// allow them, none where they do not, and never more than the limit.
struct TickCase {
  const char* name;
  double low, high;
  int most;
  StepScale scale;
  int count;                // expected
  // Cases that expect no ticks can leave these two out, as they are compared only for a positive
  // count.
  double first = 0, step = 0;  // expected when count > 0
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TickCase; without it a failure would print the struct's raw bytes.
void PrintTo(const TickCase& c, std::ostream* out) { *out << c.name; }

class ChooseTicksOf : public ::testing::TestWithParam<TickCase> {};

TEST_P(ChooseTicksOf, GivesBoundedRoundSteps) {
  const TickCase& c = GetParam();
  const TickSteps ticks = ChooseTicks(c.low, c.high, c.most, c.scale);
  EXPECT_EQ(ticks.count, c.count);
  if (c.count > 0) {
    EXPECT_DOUBLE_EQ(ticks.first, c.first);
    EXPECT_DOUBLE_EQ(ticks.step, c.step);
  }
  // This cap holds whatever the caller asks for: AskedForMillions permits a billion ticks, yet
  // gets 51, from 0 to 1e6 in steps of 20000.
  EXPECT_LE(ticks.count, TickSteps::kMostTicks);
  // An end tick may lie off its bound by rounding, by far less than a step.
  const double slack = 1e-6 * ticks.step;
  for (int i = 0; i < ticks.count; ++i) {
    EXPECT_GE(ticks.at(i), c.low - slack) << i;
    EXPECT_LE(ticks.at(i), c.high + slack) << i;
    // A step too small for the size of the values would repeat a tick. Near 1e18 neighbouring
    // doubles are 128 apart, so adding much less changes nothing.
    if (i > 0) {
      EXPECT_GT(ticks.at(i), ticks.at(i - 1)) << i;
    }
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NegativeValues shows the usual choice: step 1 would put ten ticks between -7.3 and 2.1, over the
// limit of 5, so step 2 is taken, starting at its first multiple inside the range: -6, -4, -2, 0,
// 2. SpanBeyondDoubles has finite bounds, but their difference overflows to infinity, so it gets
// none, like the infinite, NaN, empty and reversed ranges.
INSTANTIATE_TEST_SUITE_P(
    Axes, ChooseTicksOf,
    ::testing::Values(
        TickCase{"ColourLevels", 0, 255, 10, StepScale::Decimal, 6, 0, 50},
        TickCase{"AroundMidnight", 86390, 86410, 9, StepScale::Clock, 5, 86390, 5},
        TickCase{"RowNumbers", 0, 3, 10, StepScale::Whole, 4, 0, 1},
        TickCase{"NegativeValues", -7.3, 2.1, 5, StepScale::Decimal, 5, -6, 2},
        TickCase{"LargeButResolvable", 1e12, 1e12 + 49, 10, StepScale::Decimal, 10, 1e12, 5},
        TickCase{"HugeSpan", 0, 3e302, 9, StepScale::Decimal, 7, 0, 5e301},
        TickCase{"TinySpan", 0, 3e-298, 9, StepScale::Decimal, 7, 0, 5e-299},
        TickCase{"StepBelowDoubleSpacing", 1e18, 1e18 + 1024, 9, StepScale::Decimal, 0},
        TickCase{"ClockAtHugeValues", 1e18, 1e18 + 38400, 9, StepScale::Clock, 0},
        TickCase{"ClockSpanOfYears", 0, 1e8, 9, StepScale::Clock, 0},
        TickCase{"SpanOfTheLeastDouble", 0, std::numeric_limits<double>::denorm_min(), 9, StepScale::Decimal, 0},
        TickCase{"SpanBeyondDoubles", -1e308, 1e308, 9, StepScale::Decimal, 0},
        TickCase{"InfiniteHigh", 0, kInf, 9, StepScale::Decimal, 0},
        TickCase{"InfiniteBoth", -kInf, kInf, 9, StepScale::Clock, 0},
        TickCase{"NaNLow", kNaN, 1, 9, StepScale::Decimal, 0},
        TickCase{"Empty", 5, 5, 9, StepScale::Decimal, 0},
        TickCase{"Reversed", 5, 1, 9, StepScale::Whole, 0},
        TickCase{"AskedForMillions", 0, 1e6, 1000000000, StepScale::Whole, 51, 0, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DailyPicture, PlacesFilesAtTheirTimesWithTheGapBetween) {
  ScratchFolder folder;
  WriteStationFile(folder, {2026, 12, 15, 10, 0, 0, 0}, 16, 240);   // 10:00:00 - 10:01:00
  WriteStationFile(folder, {2026, 12, 15, 10, 30, 0, 0}, 16, 240);  // 10:30:00 - 10:31:00
  WriteStationFile(folder, {2026, 12, 16, 0, 0, 0, 0}, 16, 4);      // another day

  const CalendarDate day{2026, 12, 15};
  const DailyBuild build = BuildDailyPicture(folder.path(), "TEST", day);
  // The next day's file in the same folder must be passed over without being reported as a
  // problem.
  EXPECT_TRUE(build.problems.empty());
  const PictureGrid grid = build.picture.picture();
  ASSERT_EQ(grid.columns, 1440);
  ASSERT_EQ(grid.rows, 8);
  // The index has no row offset, so this looks at row 0 only.
  const auto hasData = [&grid](int minute) { return !std::isnan(grid.values[static_cast<std::size_t>(minute)]); };
  std::vector<int> minutesWithData;
  for (int minute = 0; minute < grid.columns; ++minute) {
    if (hasData(minute)) minutesWithData.push_back(minute);
  }
  // 10:00 is minute 600. The file's last column starts at 10:00:59.75, so minute 601 stays empty;
  // minute 0 is empty because the midnight file belongs to the next day.
  EXPECT_EQ(minutesWithData, (std::vector<int>{600, 630}));
  // A minute's cell keeps the largest value of its columns: row 0 is
  // position 15, bytes (7 j + 195) mod 256 over j = 0..239 reach 255.
  EXPECT_EQ(grid.values[600], 255.0f);

  const std::filesystem::path png = DailyPicturePath(folder.path(), "TEST", day);
  EXPECT_EQ(png.filename(), "TEST_20261215_daily.png");
  ASSERT_EQ(WritePicture(grid, png), "");
  const Png picture = ReadPng(png);
  const PictureLayout layout = LayoutOf(grid);
  // A sixteenth of the height is the middle of the top one of eight rows.
  const int y = layout.plotTop + layout.plotHeight / 16;
  // Adding the minute straight to plotLeft relies on the plot giving each minute one pixel; a plot
  // of another width needs the positions scaled.
  EXPECT_EQ(PixelAt(picture.get(), layout.plotLeft + 600, y), ValueToColor(1.0f));
  EXPECT_EQ(PixelAt(picture.get(), layout.plotLeft + 615, y), (Rgb{0xE6, 0xE6, 0xE6})) << "the gap at 10:15";

  // Folding in a third file changes only its own minutes.
  DailyPicture daily = build.picture;
  // Four columns last one second, which is enough to fill minute 720, 12:00.
  const SpectrogramRead later = ReadSpectrogramFile(WriteStationFile(folder, {2026, 12, 15, 12, 0, 0, 0}, 16, 4));
  ASSERT_TRUE(later.file);
  EXPECT_EQ(daily.add(*later.file), "");
  const PictureGrid updated = daily.picture();
  EXPECT_FALSE(std::isnan(updated.values[720]));
  EXPECT_TRUE(std::isnan(updated.values[615]));
}

}  // namespace
