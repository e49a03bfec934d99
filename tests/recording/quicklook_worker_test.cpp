// The picture worker: a file it cannot draw is reported once and left as it
// was; a file queued while it sleeps wakes it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
