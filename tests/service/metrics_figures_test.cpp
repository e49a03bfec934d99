// The step from the station's facts to the figures of the metrics file, with
// no station: Unix times from the station's date-times and clocks, and the
// output folders' space asked of the file system.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "service/station_health.h"
#include "support/temp_folder.h"

namespace {

// 2026-12-13 12:00:00 UTC: 46369.5 days after 1899-12-30, 1797163200 s after 1970.
constexpr double kNoonDateTime = 46369.5;
constexpr double kNoonUnix = 1797163200.0;

TEST(MetricsFigures, TimesBecomeUnixSecondsAndAreLeftOutBeforeTheFirst) {
  StationFacts facts;
  const StationMetrics before = MetricsFigures(facts, OutputFolderSpace(facts));
  EXPECT_EQ(before.lastSampleTime, std::nullopt) << "no sample stored yet";
  EXPECT_EQ(before.lastFitsTime, std::nullopt);
  EXPECT_EQ(before.uploadQueueFiles, std::nullopt) << "no upload set";
  EXPECT_EQ(before.lastUploadTime, std::nullopt);

  facts.lastSampleDateTime = kNoonDateTime + 5.0 / 86400.0;
  facts.lastFitsEpochMilliseconds = 1797163208500;
  UploadStats upload;
  upload.filesWaiting = 2;
  upload.oldestWaitingAge = std::chrono::seconds(40);
  upload.lastSuccess = std::chrono::system_clock::time_point(std::chrono::seconds(1797163100));
  upload.archiveReachable = false;
  facts.upload = upload;
  const StationMetrics after = MetricsFigures(facts, OutputFolderSpace(facts));
  ASSERT_TRUE(after.lastSampleTime.has_value());
  EXPECT_NEAR(*after.lastSampleTime, kNoonUnix + 5.0, 1e-3);
  EXPECT_EQ(after.lastFitsTime, 1797163208.5);
  EXPECT_EQ(after.uploadQueueFiles, 2u);
  EXPECT_EQ(after.uploadOldestWaitingSeconds, 40.0);
  EXPECT_EQ(after.lastUploadTime, 1797163100.0);
  EXPECT_EQ(after.archiveReachable, false);
}

TEST(MetricsFigures, EachOutputFolderIsNamedByItsPrefixWithTheSpaceOfItsFileSystem) {
  TempFolder folder;
  folder.makeFolder("fits");
  StationFacts facts;
  facts.dataPrefix = (folder.path() / "fits" / "day_").string();
  facts.logPrefix = "";            // the working folder
  facts.lightcurvePrefix = "gone/";  // not there: no space to tell
  facts.overviewPrefix = "ovs";    // no '/': the working folder
  const StationMetrics m = MetricsFigures(facts, OutputFolderSpace(facts));
  ASSERT_EQ(m.folders.size(), 4u);
  const struct {
    std::string name, role;
    bool sized;
  } expected[] = {{(folder.path() / "fits").string() + "/", "data", true},
                  {"", "log", true},
                  {"gone/", "lightcurve", false},
                  {"", "overview", true}};
  for (std::size_t k = 0; k < m.folders.size(); ++k) {
    SCOPED_TRACE(expected[k].role);
    EXPECT_EQ(m.folders[k].name, expected[k].name);
    EXPECT_EQ(m.folders[k].role, expected[k].role);
    EXPECT_EQ(m.folders[k].totalBytes.has_value(), expected[k].sized);
    if (expected[k].sized) {
      EXPECT_GT(*m.folders[k].totalBytes, 0u);
      EXPECT_LE(*m.folders[k].freeBytes, *m.folders[k].totalBytes);
    }
  }
}

}  // namespace
