#include "products/disk_space.h"

#include <gtest/gtest.h>

#include <regex>

#include "fits_test_support.h"

namespace {

TEST(DiskSpaceTest, LineShowsPercentFolderAndKilobytes) {
  struct Case {
    const char* folder;
    std::int64_t freeBytes, totalBytes;
    const char* line;
  };
  const Case cases[] = {
      {"/data/", 25'000'000'000, 100'000'000'000, "25.000 percent of the space on /data/ is free: 24414062 KB"},
      {"", 1023, 4096, "24.976 percent of the space on ./ is free: 0 KB"},
      {"/proc/", 0, 0, "Free space on /proc/ unknown: the file system reports no size"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDiskSpaceLine(c.folder, c.freeBytes, c.totalBytes), c.line);
}

TEST(DiskSpaceTest, PrefixWritesIntoTheFolderBeforeItsLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/fits/", "/data/fits/"}, {"fits/day_", "fits/"}, {"day_", ""}, {"", ""}};
  for (const auto& [prefix, folder] : cases) EXPECT_EQ(PrefixFolder(prefix), folder) << prefix;
}

TEST(DiskSpaceTest, AsksTheFileSystemOfTheDatapath) {
  ScratchFolder folder;
  const std::string line = DiskSpaceLine(folder.prefix() + "fits_");
  const std::regex figures(R"( *\d+\.\d{3} percent of the space on (.*) is free: \d+ KB)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, figures)) << line;
  EXPECT_EQ(match[1], folder.prefix());
}

TEST(DiskSpaceTest, SaysWhenTheFileSystemCannotBeAsked) {
  ScratchFolder folder;
  const std::string missing = folder.prefix() + "missing/";
  EXPECT_EQ(DiskSpaceLine(missing), "Free space on " + missing + " unknown: No such file or directory");
}

}  // namespace
