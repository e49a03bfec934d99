// The picture worker: a file it cannot draw is reported once and left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "recording/quicklook_worker.h"
#include "support/temp_folder.h"

namespace {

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

}  // namespace
