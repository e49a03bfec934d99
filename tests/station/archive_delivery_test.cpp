// The station's part in the archive upload: every FITS file it writes is
// queued as soon as it is complete, its quick-look picture once drawn, and
// the uploader's thread delivers them to a real FTP server while the station
// records on. Entries planted in the outbox send nothing but the station's
// own products, and a product whose entry could not be written goes once
// there is room again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <vector>

#include "support/archive_servers.h"
#include "support/file_size_limit.h"
#include "support/fits_files.h"
#include "support/host_lines.h"
#include "support/silent_window.h"
#include "support/simulated_station.h"
#include "support/station_driver.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> EntryFilesIn(const fs::path& outbox) {
  std::vector<fs::path> entries;
  for (const auto& item : fs::directory_iterator(outbox)) {
    if (item.path().extension() == ".entry") entries.push_back(item.path());
  }
  return entries;
}

TEST(ArchiveDelivery, EveryFitsFileTheStationWritesReachesTheArchive) {
  SilentWindow window;
  SimulatedStation simulated(window, LocalTime{2026, 12, 13, 12, 0, 0, 0});
  ASSERT_TRUE(simulated.ok());
  const fs::path folder = simulated.folder().path();
  FtpArchive ftp(folder / "ftp-root");
  Station& station = simulated.station();
  // The start-up keys of the upload, read as the construction sequence reads the station file.
  simulated.folder().write("mervane.cfg", simulated.folder().read("mervane.cfg") + "[uploadurl]=" +
                                              ftp.url("incoming/") + "\n[uploadnetrc]=" +
                                              ftp.netrc(folder / "archive.netrc") + "\n");
  StationDriver(station).ReadStationConfig(true);
  StationDriver(station).startArchiveDelivery();
  ASSERT_TRUE(StationDriver(station).uploadStats().has_value());

  station.RequestManual();
  station.RequestStart();
  // Three 60-s files and the start of a fourth, ended by the stop.
  const int ticks = 200 * 1000 / SimulatedStation::kTickMilliseconds;
  for (int i = 0; i < ticks; ++i) simulated.tick();
  station.RequestStop();
  for (int i = 0; i < 20; ++i) simulated.tick();

  StationDriver(station).FinishPictures();  // every picture drawn, and so queued
  const std::vector<fs::path> written = FitsFilesIn(folder / "data");
  ASSERT_GE(written.size(), 4u);
  EXPECT_TRUE(WaitUntil([&] { return StationDriver(station).uploadStats()->filesWaiting == 0; }, std::chrono::seconds(30)));
  for (const fs::path& file : written) {
    EXPECT_EQ(ReadFile(ftp.root() / "incoming" / file.filename()), ReadFile(file)) << file.filename();
    const fs::path picture = fs::path(file).replace_extension(".png");
    EXPECT_EQ(ReadFile(ftp.root() / "incoming" / picture.filename()), ReadFile(picture)) << picture.filename();
  }
  EXPECT_EQ(FitsFilesIn(ftp.root() / "incoming").size(), written.size());
  station.RequestClose();
  EXPECT_TRUE(EntryFilesIn(folder / ArchiveDelivery::kOutboxFolder).empty());
}

constexpr std::uint32_t kToday = 20261213;

// A station folder (the working folder) with data/, an FTP archive and the
// settings of a station that uploads to it.
class Delivery : public ::testing::Test {
 protected:
  Delivery() {
    fs::create_directories(data());
    StationConfig config;
    config.datapath = "data/";
    config.uploadurl = ftp_.url("incoming/");
    config.uploadnetrc = ftp_.netrc(netrc());
    settings_.replace(config);
  }

  fs::path data(const std::string& name = "") const { return folder_.path() / "data" / name; }
  fs::path netrc() const { return folder_.path() / "archive.netrc"; }
  fs::path arrived(const std::string& name) const { return ftp_.root() / "incoming" / name; }
  std::vector<std::string> arrivals() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(ftp_.root() / "incoming")) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Puts an entry file into the outbox, as someone with access to the folder could.
  void plant(const std::string& entry, const std::string& text) const {
    WriteFile(folder_.path() / ArchiveDelivery::kOutboxFolder / entry, text);
  }
  std::unique_ptr<ArchiveDelivery> start() {
    return std::make_unique<ArchiveDelivery>(settings_, [] { return kToday; }, host_.sink(), host_.sink());
  }
  bool delivered(const ArchiveDelivery& delivery, const std::vector<std::string>& names) const {
    return WaitUntil(
        [&] {
          const auto arrivedHere = [&](const std::string& name) { return fs::exists(arrived(name)); };
          return delivery.stats().filesWaiting == 0 && std::all_of(names.begin(), names.end(), arrivedHere);
        },
        std::chrono::seconds(30));
  }

  TempFolder folder_;
  FtpArchive ftp_{folder_.path() / "ftp-root"};
  SettingsSnapshot settings_;
  HostLines host_;
};

struct PlantedEntry {
  const char* what;
  const char* entry;
  std::string text;  // the entry file's content
};

TEST_F(Delivery, PlantedEntriesSendNothingAndEachIsNamedOnceWhileTheStationsOwnFilesGo) {
  const std::string station = folder_.path().string();
  WriteFile(folder_.path() / "secret.txt", "secret");
  fs::create_symlink(netrc(), data("LINK_20261213_120000_01.fit"));
  ASSERT_EQ(::mkfifo(data("PIPE_20261213_120000_01.fit").c_str(), 0600), 0);
  fs::create_directories(data("DIR_20261213_120000_01.fit"));
  WriteFile(data("GREW_20261213_120000_01.fit"), "0123456789");
  const std::vector<PlantedEntry> planted{
      {"a path outside", "000000000101.entry", "1797368000 1000 /etc/passwd\n"},
      {"..", "000000000102.entry", "1797368000 6 " + station + "/data/../secret.txt\n"},
      {".. in the name", "000000000103.entry", "1797368000 6 data ../secret.txt\n"},
      {"a symbolic link", "000000000104.entry", "1797368000 50 data LINK_20261213_120000_01.fit\n"},
      {"the netrc file", "000000000105.entry", "1797368000 50 " + netrc().string() + "\n"},
      {"/dev/zero", "000000000106.entry", "1797368000 5 /dev/zero\n"},
      {"a FIFO", "000000000107.entry", "1797368000 0 data PIPE_20261213_120000_01.fit\n"},
      {"a folder", "000000000108.entry", "1797368000 4096 data DIR_20261213_120000_01.fit\n"},
      {"a file that grew", "000000000109.entry", "1797368000 5 data GREW_20261213_120000_01.fit\n"},
      {"garbage", "000000000110.entry", "garbage text"},
  };
  for (const PlantedEntry& p : planted) plant(p.entry, p.text);
  // An entry of an earlier version naming a product by its absolute path is still good.
  WriteFile(data("EARLIER_20261213_110000_01.fit"), "earlier");
  plant("000000000100.entry", "1797368000 7 " + data("EARLIER_20261213_110000_01.fit").string() + "\n");

  const std::unique_ptr<ArchiveDelivery> delivery = start();
  WriteFile(data("OWN_20261213_120000_01.fit"), "own file");
  delivery->fitsFileWritten(data("OWN_20261213_120000_01.fit"));

  ASSERT_TRUE(delivered(*delivery, {"EARLIER_20261213_110000_01.fit", "OWN_20261213_120000_01.fit"}));
  EXPECT_EQ(arrivals(), (std::vector<std::string>{"EARLIER_20261213_110000_01.fit", "OWN_20261213_120000_01.fit"}));
  EXPECT_EQ(ReadFile(arrived("OWN_20261213_120000_01.fit")), "own file");
  for (const PlantedEntry& p : planted) {
    EXPECT_EQ(host_.containing(p.entry), 1) << p.what;
    EXPECT_FALSE(fs::exists(folder_.path() / ArchiveDelivery::kOutboxFolder / p.entry)) << p.what;
  }
  const UploadStats stats = delivery->stats();
  EXPECT_EQ(stats.failures, 0u);
  EXPECT_TRUE(stats.archiveReachable);
}

TEST_F(Delivery, StopReturnsWithAFifoInTheOutbox) {
  ASSERT_EQ(::mkfifo(data("PIPE_20261213_120000_01.fit").c_str(), 0600), 0);
  plant("000000000001.entry", "1797368000 0 data PIPE_20261213_120000_01.fit\n");
  std::unique_ptr<ArchiveDelivery> delivery = start();
  std::future<void> stopped = std::async(std::launch::async, [&delivery] { delivery->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(Delivery, AProductWhoseEntryCouldNotBeWrittenGoesOnceThereIsRoomAgain) {
  std::unique_ptr<ArchiveDelivery> delivery = start();
  // Delivered before the disk filled: it never goes again.
  WriteFile(data("SENT_20261213_115900_01.fit"), "sent");
  delivery->fitsFileWritten(data("SENT_20261213_115900_01.fit"));
  ASSERT_TRUE(delivered(*delivery, {"SENT_20261213_115900_01.fit"}));
  fs::remove(arrived("SENT_20261213_115900_01.fit"));

  // The disk is full when the first file and its picture are done.
  WriteFile(data("FULL_20261213_120000_01.fit"), "full");
  WriteFile(data("FULL_20261213_120000_01.png"), "picture");
  {
    const FileSizeLimit full(0);
    delivery->fitsFileWritten(data("FULL_20261213_120000_01.fit"));
    delivery->pictureDrawn(data("FULL_20261213_120000_01.png"));
  }
  EXPECT_EQ(host_.containing("FULL_20261213_120000_01.fit not queued for the archive"), 1);
  // Room again, noticed with the next file.
  WriteFile(data("NEXT_20261213_120100_01.fit"), "next");
  delivery->fitsFileWritten(data("NEXT_20261213_120100_01.fit"));
  ASSERT_TRUE(delivered(*delivery, {"FULL_20261213_120000_01.fit", "FULL_20261213_120000_01.png",
                                    "NEXT_20261213_120100_01.fit"}));
  EXPECT_EQ(host_.containing("3 finished files found in the output folders"), 1);

  // Full again, and the station stops before the next file: its next start finds the file.
  WriteFile(data("LAST_20261213_120200_01.fit"), "last");
  {
    const FileSizeLimit full(0);
    delivery->fitsFileWritten(data("LAST_20261213_120200_01.fit"));
  }
  delivery.reset();
  delivery = start();
  ASSERT_TRUE(delivered(*delivery, {"LAST_20261213_120200_01.fit"}));
  EXPECT_EQ(arrivals(), (std::vector<std::string>{"FULL_20261213_120000_01.fit", "FULL_20261213_120000_01.png",
                                                  "LAST_20261213_120200_01.fit", "NEXT_20261213_120100_01.fit"}));
}

}  // namespace
