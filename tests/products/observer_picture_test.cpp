// The picture an observer reads, from small synthetic spectrograms: each
// channel's own background gone, a burst in the top colour, a step in one
// channel shown where it is, a masked channel grey and out of the levels,
// events boxed, the summed flux under the cells; and the raw setting.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "products/colour_scale.h"
#include "products/fits_test_support.h"
#include "products/observer_picture.h"
#include "products/picture_test_support.h"

namespace {

constexpr int kRows = 8, kColumns = 40;
constexpr int kBurstColumn = 20;
const Rgb kMasked{0x8C, 0x8C, 0x8C};
const Rgb kWhite{255, 255, 255};
const Rgb kFlux{0x1F, 0x4E, 0x9A};

// A band with a receiver response (each channel 12 digits above the next),
// a little fixed noise, and whatever `shape` adds to a cell.
PictureGrid Band(const std::function<float(int row, int column)>& shape) {
  PictureGrid g;
  g.columns = kColumns;
  g.rows = kRows;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      g.values.push_back(static_cast<float>(60 + 12 * r + (7 * r + 13 * c) % 4) + shape(r, c));
    }
  }
  g.timeAxis = TimeAxis::Clock;
  g.date = CalendarDate{2026, 12, 15};
  g.timeStart = 36000;
  g.timeEnd = 36010;  // 4 columns per second
  g.frequencyAxis = FrequencyAxis::MHz;
  for (int r = 0; r < kRows; ++r) {
    g.frequencies.push_back(400 - 40.0 * r);
    g.channels.push_back(kRows - 1 - r);
  }
  return g;
}

struct Drawn {
  Png png{nullptr, &cairo_surface_destroy};
  PictureLayout layout;
  Rgb cell(int row, int column) const {
    return PixelAt(png.get(), layout.plotLeft + (2 * column + 1) * layout.plotWidth / (2 * kColumns),
                   layout.plotTop + (2 * row + 1) * layout.plotHeight / (2 * kRows));
  }
};

Drawn Draw(const ScratchFolder& folder, PictureGrid grid, PictureStyle style, const PictureMarks& marks) {
  const PictureGrid styled = InStyle(std::move(grid), style, marks);
  const std::filesystem::path file = folder.path() / "picture.png";
  EXPECT_EQ(WritePicture(styled, file), "");
  Drawn drawn{ReadPng(file), LayoutOf(styled)};
  EXPECT_EQ(cairo_surface_status(drawn.png.get()), CAIRO_STATUS_SUCCESS);
  return drawn;
}

struct Scene {
  const char* name;
  std::function<float(int, int)> shape;
  PictureStyle style;
  PictureMarks marks;
  std::function<void(const Drawn&)> check;
};

const Scene kScenes[] = {
    {"FlatBandWithABurst", [](int, int c) { return c == kBurstColumn ? 60.0f : 0.0f; }, PictureStyle::Observer, {},
     [](const Drawn& d) {
       for (int r = 0; r < kRows; ++r) {
         EXPECT_TRUE(InTopScale(d.cell(r, kBurstColumn))) << "burst in row " << r;
         EXPECT_TRUE(InLowerScale(d.cell(r, 5))) << "the response is gone from row " << r;
       }
       // The flux strip: the burst's bar reaches its top, a quiet column's stays low.
       const int burstX = d.layout.plotLeft + (2 * kBurstColumn + 1) * d.layout.plotWidth / (2 * kColumns);
       const int quietX = d.layout.plotLeft + 11 * d.layout.plotWidth / (2 * kColumns);
       ASSERT_GT(d.layout.stripHeight, 0);
       EXPECT_EQ(PixelAt(d.png.get(), burstX, d.layout.stripTop + 2), kFlux);
       EXPECT_EQ(PixelAt(d.png.get(), quietX, d.layout.stripTop + 2), kWhite);
       EXPECT_EQ(PixelAt(d.png.get(), quietX, d.layout.stripTop + d.layout.stripHeight - 1), kFlux);
     }},
    {"StepInOneChannel", [](int r, int c) { return r == 2 && c >= 10 ? 60.0f : 0.0f; }, PictureStyle::Observer, {},
     [](const Drawn& d) {
       EXPECT_TRUE(InLowerScale(d.cell(2, 5))) << "before the step";
       EXPECT_TRUE(InTopScale(d.cell(2, 30))) << "after the step";
       EXPECT_TRUE(InLowerScale(d.cell(3, 30))) << "the next channel";
     }},
    {"MaskedChannelIsGreyAndOutOfTheLevels",
     [](int r, int c) { return r == 4 ? 5000.0f : c == kBurstColumn ? 60.0f : 0.0f; }, PictureStyle::Observer,
     {{kRows - 1 - 4}, {}},
     [](const Drawn& d) {
       EXPECT_EQ(d.cell(4, 5), kMasked);
       EXPECT_EQ(d.cell(4, kBurstColumn), kMasked);
       EXPECT_TRUE(InTopScale(d.cell(3, kBurstColumn))) << "the levels do not reach the masked channel's values";
       EXPECT_TRUE(InLowerScale(d.cell(3, 5)));
     }},
    {"EventBoxedWithItsType", [](int, int c) { return c >= 16 && c < 24 ? 60.0f : 0.0f; }, PictureStyle::Observer,
     // 10:00:04 to 10:00:06 UTC, 250 to 330 MHz: columns 16 to 24, rows 2 to 4.
     {{}, {{1797328804000, 1797328805000, 1797328806000, 250, 330, "III"}}},
     [](const Drawn& d) {
       const int left = d.layout.plotLeft + 16 * d.layout.plotWidth / kColumns - 1;
       const int middleY = d.layout.plotTop + 3 * d.layout.plotHeight / kRows + d.layout.plotHeight / (2 * kRows);
       EXPECT_EQ(PixelAt(d.png.get(), left, middleY), kWhite) << "the box's left edge";
       EXPECT_TRUE(InTopScale(d.cell(0, 20))) << "outside the box the burst is as it was";
       // Its label: black behind the type, above the box's top edge (row 2).
       const int labelY = d.layout.plotTop + 2 * d.layout.plotHeight / kRows - 8;
       EXPECT_EQ(PixelAt(d.png.get(), left + 2, labelY), (Rgb{0, 0, 0}));
     }},
    {"RawSettingKeepsTheRecordedValues", [](int, int c) { return c == kBurstColumn ? 60.0f : 0.0f; },
     PictureStyle::Raw, {{kRows - 1 - 4}, {{1797328804000, 1797328805000, 1797328806000, 250, 330, "III"}}},
     [](const Drawn& d) {
       EXPECT_NE(d.cell(0, 5), d.cell(7, 5)) << "the receiver's response shows";
       EXPECT_EQ(d.cell(0, 5), ValueToColor(61.0f / 255.0f)) << "row 0: 60 digits and 1 of noise";
       EXPECT_NE(d.cell(4, 5), kMasked) << "no mask drawn";
       EXPECT_EQ(d.layout.stripHeight, 0) << "no flux strip";
     }},
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class ObserverPicture : public ::testing::TestWithParam<Scene> {};

TEST_P(ObserverPicture, ShowsWhatMatters) {
  const Scene& scene = GetParam();
  ScratchFolder folder;
  PictureGrid grid = Band(scene.shape);
  if (scene.style == PictureStyle::Raw) grid.low = 0, grid.high = 255;
  const Drawn drawn = Draw(folder, std::move(grid), scene.style, scene.marks);
  ASSERT_TRUE(drawn.png);
  scene.check(drawn);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ObserverPicture, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// A burst over most of the picture's time does not become its background.
TEST(ObserverPictureLevels, ABurstOverHalfTheTimeStaysABurst) {
  PictureGrid grid = Band([](int, int c) { return c >= 10 && c < 34 ? 60.0f : 0.0f; });
  ShowForObserver(grid, {});
  for (int r = 0; r < kRows; ++r) {
    EXPECT_LT(grid.values[static_cast<std::size_t>(r * kColumns + 2)], 4.0f) << "row " << r;
    EXPECT_GT(grid.values[static_cast<std::size_t>(r * kColumns + 20)], 56.0f) << "row " << r;
  }
  EXPECT_LT(grid.low, 4.0f);
  EXPECT_GE(grid.high, 56.0f);
}

// A day's picture is mostly gaps: its background comes from the minutes
// that hold data, not from a few of them that happen to hold bursts.
TEST(ObserverPictureLevels, ADayOfGapsTakesItsBackgroundFromTheMinutesWithData) {
  PictureGrid grid;
  grid.columns = 1440;
  grid.rows = 4;
  grid.values.assign(static_cast<std::size_t>(grid.columns * grid.rows), std::numeric_limits<float>::quiet_NaN());
  const auto burst = [](int minute) { return minute == 600 || minute == 605 || minute == 610; };
  for (int r = 0; r < grid.rows; ++r) {
    for (int minute = 600; minute < 615; ++minute) {
      grid.values[static_cast<std::size_t>(r * grid.columns + minute)] = 90.0f + 5 * r + (burst(minute) ? 60 : 0);
    }
  }
  grid.frequencies = {400, 300, 200, 100};
  ShowForObserver(grid, {});
  for (int r = 0; r < grid.rows; ++r) {
    EXPECT_EQ(grid.values[static_cast<std::size_t>(r * grid.columns + 601)], 0.0f) << "row " << r;
    EXPECT_EQ(grid.values[static_cast<std::size_t>(r * grid.columns + 605)], 60.0f) << "row " << r;
    EXPECT_TRUE(std::isnan(grid.values[static_cast<std::size_t>(r * grid.columns + 300)])) << "a gap stays a gap";
  }
}

}  // namespace
