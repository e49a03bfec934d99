// What a running station says of itself, driven tick by tick on a manual
// clock: its metrics file read back, and its status line and watchdog pings
// as a service manager receives them on a real datagram socket.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/notify_socket.h"
#include "support/prometheus_text.h"
#include "support/pty_peer.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

constexpr int kTicksPerSecond = 17;  // of 60 ms: a little over a second
const std::string kSweep = "\x02" "0010002000300040";

// The full name of one of the station's series: the station label its
// figures carry (the fixture's [instrument]), then `labels`.
std::string Series(const std::string& name, const std::string& labels = {}) {
  return name + "{station=\"TESTSTATION\"" + (labels.empty() ? "" : ",") + labels + "}";
}

class StationHealthTest : public StationFixture {
 protected:
  // A station with a loaded program of 4 channels, 1 sweep per second and
  // 10-second FITS files, its metrics file in the station folder.
  Station& station(const std::string& extraSettings = {}) {
    writeStationFile(std::string(kStationFile) +
                     "[frqfile]=FRQ00001.CFG\n[fitsenable]=1\n[filetime]=10\n[metricsfile]=station.prom\n" +
                     extraSettings);
    Station& s = makeStation(service_.get());
    readyWithSmallProgram(s);
    return s;
  }
  // `seconds` of sweeps from the receiver, one a second, with the main cycle running.
  void sweepFor(int seconds) {
    for (int second = 0; second < seconds; ++second) {
      receive(kSweep);
      ticks(kTicksPerSecond);
    }
  }
  ParsedMetrics metrics() const { return Parse(ReadFile(folder_.path() / "station.prom")); }

  std::unique_ptr<ServiceNotifier> service_;
};

}  // namespace

TEST_F(StationHealthTest, TheMetricsFileFollowsARecordingStation) {
  PtyPeer receiver;
  ASSERT_TRUE(receiver.ok());
  Station& s = station("[uploadurl]=ftp://127.0.0.1:1/archive/\n[rxcomport]=" + receiver.devicePath() + "\n");
  ASSERT_TRUE(StationDriver(s).OpenReceiverPort());
  ticks(1);
  const ParsedMetrics idle = metrics();
  EXPECT_TRUE(idle.errors.empty()) << ::testing::PrintToString(idle.errors);
  EXPECT_EQ(idle.samples.at(Series("mervane_measurement_state")), 1) << "enabled: a program is loaded";
  EXPECT_EQ(idle.samples.at(Series("mervane_receiver_connected")), 0) << "the port is open, the receiver has not answered";
  EXPECT_EQ(idle.samples.at(Series("mervane_sweeps_total")), 0);
  EXPECT_GT(idle.samples.at(Series("mervane_disk_free_bytes", "folder=\"" + (std::filesystem::current_path() / "data").string() + "\",role=\"data\"")), 0);
  EXPECT_GT(idle.samples.at(Series("mervane_log_messages_total", "level=\"info\"")), 0);
  EXPECT_FALSE(idle.types.contains("mervane_upload_queue_files")) << "no upload set up yet";
  EXPECT_FALSE(idle.types.contains("mervane_last_sample_timestamp_seconds"));

  StationDriver(s).startArchiveDelivery();
  startMeasuring();
  receive("$CRX:U2(+12V)=12.1\r");
  sweepFor(6);
  const ParsedMetrics recording = metrics();
  EXPECT_TRUE(recording.errors.empty()) << ::testing::PrintToString(recording.errors);
  EXPECT_EQ(recording.samples.at(Series("mervane_measurement_state")), 4);
  EXPECT_EQ(recording.samples.at(Series("mervane_receiver_connected")), 1);
  const double sweeps = recording.samples.at(Series("mervane_sweeps_total"));
  EXPECT_GE(sweeps, 5);
  EXPECT_LE(sweeps, 6);
  EXPECT_EQ(recording.samples.at(Series("mervane_fits_files_total")), 0);
  // 2026-12-13 12:00:00 UTC is 1797163200 s after 1970; the last sweep came about 5 s later.
  EXPECT_NEAR(recording.samples.at(Series("mervane_last_sample_timestamp_seconds")), 1797163205, 2);
  EXPECT_EQ(recording.samples.at(Series("mervane_upload_queue_files")), 0);
  EXPECT_TRUE(recording.types.contains("mervane_upload_failures_total"));

  receive("\x02" "00100020003000G0");  // one sample group that is not hexadecimal, at about 6 s
  sweepFor(9);  // the tenth sweep, at about 8 s, ends the file
  const ParsedMetrics filed = metrics();
  EXPECT_GT(filed.samples.at(Series("mervane_sweeps_total")), sweeps);
  EXPECT_EQ(filed.samples.at(Series("mervane_samples_not_hex_total")), 1);
  EXPECT_EQ(filed.samples.at(Series("mervane_fits_files_total")), 1);
  EXPECT_NEAR(filed.samples.at(Series("mervane_last_fits_timestamp_seconds")), 1797163208, 1);
  // The archive does not answer: the file waits, and its quick-look picture
  // beside it once the picture worker has drawn it, which may come before or
  // after these figures.
  const double waiting = filed.samples.at(Series("mervane_upload_queue_files"));
  EXPECT_GE(waiting, 1);
  EXPECT_LE(waiting, 2);
  s.RequestClose();
}

TEST_F(StationHealthTest, AMetricsFileThatCannotBeWrittenIsReportedOnceUntilItIsWrittenAgain) {
  station("[metricsfile]=gone/station.prom\n");  // the later line holds
  const auto reports = [this] {
    std::vector<std::string> lines;
    for (const std::string& text : hostMessages()) {
      if (text.starts_with("$HST:Metrics file")) lines.push_back(text);
    }
    return lines;
  };
  ticks(12 * kTicksPerSecond);
  EXPECT_EQ(reports(), std::vector<std::string>{"$HST:Metrics file gone/station.prom cannot be written"});
  folder_.makeFolder("gone");
  ticks(6 * kTicksPerSecond);
  EXPECT_EQ(reports(), (std::vector<std::string>{"$HST:Metrics file gone/station.prom cannot be written",
                                                 "$HST:Metrics file gone/station.prom written again"}));
  EXPECT_TRUE(Parse(ReadFile(folder_.path() / "gone" / "station.prom")).errors.empty());
  station().RequestClose();
}

TEST_F(StationHealthTest, TheServiceManagerHearsTheStatusOncePerChangeAndPingsFromTheMainCycle) {
  NotifySocket manager(folder_.path() / "notify");
  ASSERT_TRUE(manager.ok());
  ServiceEnvironment environment((folder_.path() / "notify").string(), "4000000");  // WatchdogSec=4
  service_ = std::make_unique<ServiceNotifier>();
  station();
  const std::regex idleLine(R"(STATUS=enabled FRQ00001\.CFG, file 0 today, receiver not connected, disk \d+ % free)");

  ticks(1);
  const std::vector<std::string> first = manager.take();
  ASSERT_EQ(first.size(), 2u) << ::testing::PrintToString(first);
  EXPECT_EQ(first[0], "WATCHDOG=1");
  EXPECT_TRUE(std::regex_match(first[1], idleLine)) << first[1];

  ticks(10);  // 0.6 s: nothing changed, no ping due yet
  EXPECT_TRUE(manager.take().empty());

  startMeasuring();
  ticks(1);
  const std::vector<std::string> recording = manager.take();
  ASSERT_EQ(recording.size(), 1u) << ::testing::PrintToString(recording);
  EXPECT_EQ(recording[0].rfind("STATUS=recording FRQ00001.CFG, file 0 today,", 0), 0u) << recording[0];

  ticks(kTicksPerSecond);  // the watchdog's quarter interval passes once
  EXPECT_EQ(manager.take(), std::vector<std::string>{"WATCHDOG=1"});
  station().RequestClose();
}

// data/ removed while the station runs: its files go to the station folder,
// and the figures say so (the status page and `--status` warn from them)
// until the folder is back.
TEST_F(StationHealthTest, AMissingOutputFolderIsInTheFiguresUntilItIsBack) {
  station();
  const std::string missing = Series("mervane_folder_missing", "folder=\"" + std::filesystem::current_path().string() +
                                                                   "\",role=\"data\",configured=\"data/\"");
  ticks(kTicksPerSecond * 6);
  EXPECT_EQ(metrics().samples.count(missing), 0u);
  std::filesystem::remove_all(folder_.path() / "data");
  ticks(kTicksPerSecond * 12);  // the station file's next read, then the next figures
  EXPECT_EQ(metrics().samples.at(missing), 1) << ReadFile(folder_.path() / "station.prom");
  folder_.makeFolder("data");
  ticks(kTicksPerSecond * 12);
  EXPECT_EQ(metrics().samples.count(missing), 0u);
}
