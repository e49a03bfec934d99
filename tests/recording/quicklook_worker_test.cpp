// The picture worker: a file it cannot draw is reported once and left as it
// was; a file queued while it sleeps wakes it; an ended event is boxed and
// gets its own picture once the files around it are written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "products/picture_test_support.h"
#include "products/quicklook_picture.h"
#include "recording/quicklook_worker.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QuicklookWorker, AFileItCannotDrawIsReportedOnceAndLeftUntouched) {
  TempFolder folder;
  // A station file name whose content was cut off after its first header block.
  const std::filesystem::path fits = "DEMO_20261215_100000_01.fit";
  std::string header = "SIMPLE  =                    T";
  header.resize(80, ' ');
  std::string block = header + std::string(2880 - 80, ' ');
  std::ofstream(fits, std::ios::binary) << block;
  const std::string before = Bytes(fits);

  std::mutex mutex;
  std::vector<std::string> reports;
  QuicklookWorker worker([&](LogLevel, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.emplace_back(text);
  });
  worker.fitsFileWritten(fits);
  worker.finish();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("$HST:Quick-look picture not written: DEMO_20261215_100000_01.fit: "))
      << reports[0];
  EXPECT_EQ(Bytes(fits), before);
  EXPECT_FALSE(std::filesystem::exists("DEMO_20261215_100000_01.png"));
  EXPECT_FALSE(std::filesystem::exists("DEMO_20261215_daily.png"));
}

// Between files the worker sleeps until the next one is queued: queuing it
// wakes the worker, which has no poll that could pick it up otherwise.
TEST(QuicklookWorker, AQueuedFileWakesTheSleepingWorker) {
  TempFolder folder;
  std::mutex mutex;
  std::vector<std::string> reports;
  QuicklookWorker worker([&](LogLevel, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.emplace_back(text);
  });
  const auto reported = [&](std::size_t files) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (reports.size() >= files || std::chrono::steady_clock::now() > deadline) return reports.size();
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  // Files that are not there: each is reported once, which shows it was taken.
  worker.fitsFileWritten("DEMO_20261215_100000_01.fit");
  ASSERT_EQ(reported(1), 1u);
  worker.fitsFileWritten("DEMO_20261215_101500_01.fit");
  EXPECT_EQ(reported(2), 2u) << "the sleeping worker did not take the file";
  worker.finish();
}

constexpr std::int64_t kTenMs = 1797328800000;  // 2026-12-15 10:00:00 UTC

// One minute of 24 channels from `minute` past 10:00, 50 digits plus the
// channel's number, 100 more from 10:00:20 to 10:00:24 and from 10:00:50 to 10:00:52.
std::string WriteMinute(const TempFolder& folder, int minute) {
  return WriteStationFile(folder.path().string() + "/", {2026, 12, 15, 10, minute, 0, 0}, 24, 240, "DEMO",
                          [minute](int j, int p) {
                            const double s = minute * 60 + j * 0.25;
                            const bool burst = (s >= 20 && s < 24) || (s >= 50 && s < 52);
                            return static_cast<std::uint8_t>(50 + p + (burst ? 100 : 0));
                          });
}

TEST(QuicklookWorker, AnEndedEventIsBoxedAndGetsItsPictureOnceItsFilesAreWritten) {
  TempFolder folder;
  std::mutex mutex;
  std::vector<std::string> reports;
  std::vector<std::filesystem::path> drawn;
  QuicklookWorker worker(
      [&](LogLevel, std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.emplace_back(text);
      },
      [] { return PictureStyle::Observer; },
      [&](const std::filesystem::path& png) {
        std::lock_guard<std::mutex> lock(mutex);
        drawn.push_back(png);
      });
  const EventBox first{kTenMs + 20000, kTenMs + 22000, kTenMs + 24000, 60, 250, "III"};
  const EventBox second{kTenMs + 50000, kTenMs + 51000, kTenMs + 52000, 60, 250, "III"};
  worker.eventEnded(first);
  worker.eventEnded(second);
  worker.eventEnded({kTenMs + 30000, kTenMs + 30000, kTenMs + 30250, 60, 250, "SINGLE"});

  const std::string minute0 = WriteMinute(folder, 0);
  worker.fitsFileWritten(minute0);
  // The first event's picture is the worker's last work on the first minute
  // (written under its name only when whole): the next minute is written
  // after it, so that no picture reads it half-written.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists("DEMO_20261215_100020_III.png") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Only once the next minute is on disk: the second event's half minute after it lies there.
  worker.fitsFileWritten(WriteMinute(folder, 1));
  worker.finish();

  EXPECT_EQ(reports, std::vector<std::string>{});
  EXPECT_EQ(drawn.size(), 2u) << "a quick-look picture of each minute";
  EXPECT_TRUE(std::filesystem::exists("DEMO_20261215_100020_III.png"));
  EXPECT_FALSE(std::filesystem::exists("DEMO_20261215_100030_SINGLE.png"));
  const Png second_picture = ReadPng("DEMO_20261215_100050_III.png");
  ASSERT_EQ(cairo_surface_status(second_picture.get()), CAIRO_STATUS_SUCCESS);
  // 10:00:20 to 10:01:22 across the plot: 10:01:10 is in the second file, drawn, not a gap.
  const PictureLayout layout = LayoutOf(PictureGrid{});
  const int y = layout.plotTop + layout.plotHeight / 2;
  const Rgb later = PixelAt(second_picture.get(), layout.plotLeft + 50 * layout.plotWidth / 62, y);
  EXPECT_TRUE(InLowerScale(later)) << "the second file's data after the event";

  // The first minute's quick-look boxes the first event: its left edge at 10:00:20.
  const Png quicklook = ReadPng(QuicklookPath(minute0));
  ASSERT_EQ(cairo_surface_status(quicklook.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(PixelAt(quicklook.get(), layout.plotLeft + layout.plotWidth / 3 - 1, y), (Rgb{255, 255, 255}));
}

}  // namespace
