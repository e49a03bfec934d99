// The picture of one event: drawn from the files around it across their
// boundary, named after it, a broken file left out and named, only for the
// pictured types, and at most so many per day, counted across a restart.
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "products/event_picture.h"
#include "products/fits_test_support.h"
#include "products/fits_writer.h"
#include "products/picture_test_support.h"
#include "products/quicklook_picture.h"

namespace {

constexpr int kChannels = 24;
constexpr std::int64_t kMidnightMs = 1797292800000;  // 2026-12-15 00:00 UTC
constexpr std::int64_t kTenMs = kMidnightMs + 36000000;  // 10:00:00

// A station file from `start` (UTC) of `columns` sweeps at 4 per second: 50
// digits plus the channel's number, and 100 more at the times `burst` tells.
std::string WriteFile(const ScratchFolder& folder, LocalTime start, int columns, const char* instrument,
                      const std::function<bool(double second)>& burst) {
  const double first = start.hour * 3600.0 + start.minute * 60.0 + start.second;
  return WriteStationFile(folder.prefix(), start, kChannels, columns, instrument, [&](int j, int p) {
    return static_cast<std::uint8_t>(50 + p + (burst(first + j * 0.25) ? 100 : 0));
  });
}

EventBox Event(double startSecond, double endSecond, std::string type) {
  const auto ms = [](double s) { return kMidnightMs + static_cast<std::int64_t>(s * 1000); };
  return {ms(startSecond), ms((startSecond + endSecond) / 2), ms(endSecond), 100, 200, std::move(type)};
}

// An event picture read back, whose plot spans `seconds` from `from` (seconds
// of the first day): whether its middle row shows top-scale values at a time.
class DrawnEvent {
 public:
  DrawnEvent(const std::filesystem::path& png, double from, double seconds)
      : png_(ReadPng(png)), from_(from), seconds_(seconds) {}
  cairo_status_t status() const { return cairo_surface_status(png_.get()); }
  bool topScaleAt(double second) const {
    const int x = layout_.plotLeft + static_cast<int>((second - from_) / seconds_ * layout_.plotWidth);
    return InTopScale(PixelAt(png_.get(), x, layout_.plotTop + layout_.plotHeight / 2));
  }

 private:
  Png png_;
  PictureLayout layout_ = LayoutOf(PictureGrid{});
  double from_, seconds_;
};

TEST(EventPicture, ShowsTheEventAcrossTheFileBoundaryAndNamesAFileLeftOut) {
  ScratchFolder folder;
  // A burst from 10:00:56 to 10:01:04, across the boundary of two one-minute files.
  const auto burst = [](double s) { return s >= 36056 && s < 36064; };
  WriteFile(folder, {2026, 12, 15, 10, 0, 0, 0}, 240, "TEST", burst);
  WriteFile(folder, {2026, 12, 15, 10, 1, 0, 0}, 240, "TEST", burst);
  WriteFile(folder, {2026, 12, 15, 10, 0, 0, 0}, 240, "OTHER", [](double) { return true; });
  const std::filesystem::path broken = folder.path() / "TEST_20261215_100130_07.fit";
  std::ofstream(broken) << "SIMPLE  = not a FITS file";

  EventPictures pictures(folder.path(), "TEST");
  const EventPictureResult result = pictures.draw(Event(36056, 36064, "III"), PictureStyle::Observer, {});
  ASSERT_EQ(result.outcome, EventPictureResult::Outcome::Drawn) << result.problem;
  EXPECT_EQ(result.png, folder.path() / "TEST_20261215_100056_III.png");
  ASSERT_EQ(result.leftOut.size(), 1u);
  EXPECT_TRUE(result.leftOut[0].starts_with(broken.string() + ": ")) << result.leftOut[0];

  // Half a minute on either side: 10:00:26 to 10:01:34 across the plot's 900 pixels.
  const DrawnEvent drawn(result.png, 36026, 68);
  ASSERT_EQ(drawn.status(), CAIRO_STATUS_SUCCESS);
  EXPECT_TRUE(drawn.topScaleAt(36058)) << "the burst in the first file";
  EXPECT_TRUE(drawn.topScaleAt(36062)) << "the burst in the second file";
  EXPECT_FALSE(drawn.topScaleAt(36040)) << "before the burst";
  EXPECT_FALSE(drawn.topScaleAt(36080)) << "after the burst";
}

TEST(EventPicture, ShowsAnEventAcrossMidnightFromBothDaysFiles) {
  ScratchFolder folder;
  // 23:59:30 to 00:00:30 in a file of the first day, then a file of the next; a burst 23:59:58 to 00:00:32.
  const auto burst = [](double s) { return s >= 86398 && s < 86432; };
  WriteFile(folder, {2026, 12, 15, 23, 59, 30, 0}, 240, "TEST", burst);
  WriteFile(folder, {2026, 12, 16, 0, 0, 30, 0}, 240, "TEST", [&](double s) { return burst(s + 86400); });

  EventPictures pictures(folder.path(), "TEST");
  const EventPictureResult result = pictures.draw(Event(86398, 86432, "IV"), PictureStyle::Observer, {});
  ASSERT_EQ(result.outcome, EventPictureResult::Outcome::Drawn) << result.problem;
  EXPECT_EQ(result.png.filename(), "TEST_20261215_235958_IV.png");
  EXPECT_TRUE(result.leftOut.empty());
  // 23:59:28 to 00:01:02.
  const DrawnEvent drawn(result.png, 86368, 94);
  ASSERT_EQ(drawn.status(), CAIRO_STATUS_SUCCESS);
  EXPECT_TRUE(drawn.topScaleAt(86420)) << "00:00:20, in the first day's file";
  EXPECT_TRUE(drawn.topScaleAt(86431)) << "00:00:31, in the next day's file";
  EXPECT_FALSE(drawn.topScaleAt(86450)) << "after the burst";
}

TEST(EventPicture, OnlyPicturedTypesAndAtMostSoManyPerDay) {
  ScratchFolder folder;
  WriteFile(folder, {2026, 12, 15, 10, 0, 0, 0}, 240, "TEST", [](double s) { return s >= 36020 && s < 36024; });
  using Outcome = EventPictureResult::Outcome;
  {
    EventPictures pictures(folder.path(), "TEST", 2);
    EXPECT_EQ(pictures.draw(Event(36020, 36024, "SINGLE"), PictureStyle::Observer, {}).outcome, Outcome::NotPictured);
    EXPECT_EQ(pictures.draw(Event(36020, 36024, "UNCLF"), PictureStyle::Observer, {}).outcome, Outcome::NotPictured);
    EXPECT_EQ(pictures.draw(Event(36020, 36024, "III"), PictureStyle::Observer, {}).outcome, Outcome::Drawn);
    EXPECT_EQ(pictures.draw(Event(36020, 36024, "III"), PictureStyle::Raw, {}).outcome, Outcome::Drawn)
        << "the same event drawn again takes no second place";
    EXPECT_EQ(pictures.draw(Event(36030, 36040, "IV"), PictureStyle::Observer, {}).outcome, Outcome::Drawn);
    EXPECT_EQ(pictures.draw(Event(36040, 36050, "II"), PictureStyle::Observer, {}).outcome, Outcome::DayFull);
    EXPECT_EQ(pictures.draw(Event(12 * 3600, 12 * 3600 + 5, "II"), PictureStyle::Observer, {}).outcome,
              Outcome::DayFull);
  }
  // After a restart the day's pictures in the folder still count; another day has room.
  EventPictures restarted(folder.path(), "TEST", 2);
  EXPECT_EQ(restarted.draw(Event(36045, 36050, "II"), PictureStyle::Observer, {}).outcome, Outcome::DayFull);
  EXPECT_EQ(restarted.draw(Event(86400 + 36020, 86400 + 36024, "III"), PictureStyle::Observer, {}).outcome,
            Outcome::NoData)
      << "no file of the next day";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3)
      << "the file, its two event pictures, nothing else";
}

}  // namespace
