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
    config.instrument = "ALPHA";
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
  fs::create_symlink(netrc(), data("ALPHA_20261213_000600_01.fit"));
  ASSERT_EQ(::mkfifo(data("ALPHA_20261213_000900_01.fit").c_str(), 0600), 0);
  fs::create_directories(data("ALPHA_20261213_000100_01.fit"));
  WriteFile(data("ALPHA_20261213_000400_01.fit"), "0123456789");
  WriteFile(data("OTHER_20261213_010000_01.fit"), "another station's file");
  fs::create_hard_link(netrc(), data("ALPHA_20261213_001100_01.fit"));
  const std::vector<PlantedEntry> planted{
      {"a path outside", "000000000101.entry", "1797368000 1000 /etc/passwd\n"},
      {"..", "000000000102.entry", "1797368000 6 " + station + "/data/../secret.txt\n"},
      {".. in the name", "000000000103.entry", "1797368000 6 data ../secret.txt\n"},
      {"a symbolic link", "000000000104.entry", "1797368000 50 data ALPHA_20261213_000600_01.fit\n"},
      {"the netrc file", "000000000105.entry", "1797368000 50 " + netrc().string() + "\n"},
      {"/dev/zero", "000000000106.entry", "1797368000 5 /dev/zero\n"},
      {"a FIFO", "000000000107.entry", "1797368000 0 data ALPHA_20261213_000900_01.fit\n"},
      {"a folder", "000000000108.entry", "1797368000 4096 data ALPHA_20261213_000100_01.fit\n"},
      {"a file that grew", "000000000109.entry", "1797368000 5 data ALPHA_20261213_000400_01.fit\n"},
      {"garbage", "000000000110.entry", "garbage text"},
      {"another station's product", "000000000111.entry", "1797368000 22 data OTHER_20261213_010000_01.fit\n"},
      {"a hard link to the netrc", "000000000112.entry", "1797368000 47 data ALPHA_20261213_001100_01.fit\n"},
  };
  for (const PlantedEntry& p : planted) plant(p.entry, p.text);
  // An entry of an earlier version naming a product by its absolute path is still good.
  WriteFile(data("ALPHA_20261213_000200_01.fit"), "earlier");
  plant("000000000100.entry", "1797368000 7 " + data("ALPHA_20261213_000200_01.fit").string() + "\n");

  const std::unique_ptr<ArchiveDelivery> delivery = start();
  WriteFile(data("ALPHA_20261213_000800_01.fit"), "own file");
  delivery->fitsFileWritten(data("ALPHA_20261213_000800_01.fit"));

  ASSERT_TRUE(delivered(*delivery, {"ALPHA_20261213_000200_01.fit", "ALPHA_20261213_000800_01.fit"}));
  EXPECT_EQ(arrivals(), (std::vector<std::string>{"ALPHA_20261213_000200_01.fit", "ALPHA_20261213_000800_01.fit"}));
  EXPECT_EQ(ReadFile(arrived("ALPHA_20261213_000800_01.fit")), "own file");
  for (const PlantedEntry& p : planted) {
    EXPECT_EQ(host_.containing(p.entry), 1) << p.what;
    EXPECT_FALSE(fs::exists(folder_.path() / ArchiveDelivery::kOutboxFolder / p.entry)) << p.what;
  }
  const UploadStats stats = delivery->stats();
  EXPECT_EQ(stats.failures, 0u);
  EXPECT_TRUE(stats.archiveReachable);
}

// The outbox folder removed while the station runs: it comes back with the
// next product, with what waited in it and the list of what was queued, so
// that nothing is lost, at once or at the next start.
TEST_F(Delivery, TheOutboxFolderRemovedWhileRunningComesBackAndEveryFileGoes) {
  const fs::path outbox = folder_.path() / ArchiveDelivery::kOutboxFolder;
  std::vector<std::string> names;
  {
    const std::unique_ptr<ArchiveDelivery> delivery = start();
    delivery->stop();  // nothing goes yet: the files wait in the outbox
    for (int file = 1; file <= 6; ++file) {
      names.push_back("ALPHA_20261213_12000" + std::to_string(file) + "_01.fit");
      WriteFile(data(names.back()), "file " + std::to_string(file));
      if (file == 3) fs::remove_all(outbox);
      delivery->fitsFileWritten(data(names.back()));
    }
    EXPECT_EQ(host_.containing("upload-outbox/ was missing: made again"), 1);
    EXPECT_EQ(host_.containing("not queued"), 0);
    EXPECT_EQ(delivery->stats().filesWaiting, 6u);
  }
  const std::string ledger = ReadFile(folder_.path() / ArchiveDelivery::kLedgerFile);
  for (const std::string& name : names) EXPECT_NE(ledger.find(name), std::string::npos) << name << "\n" << ledger;

  const std::unique_ptr<ArchiveDelivery> restarted = start();
  ASSERT_TRUE(delivered(*restarted, names));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(arrivals(), sorted);
}

// A ledger that is no plain list is said once and replaced by one, so the
// station goes on noting what it queues; nothing beside it is made. A link,
// FIFO, folder or hard link put in its place while the station runs alike.
TEST_F(Delivery, AHostileLedgerIsSaidAndReplaced) {
  const fs::path ledger = folder_.path() / ArchiveDelivery::kLedgerFile;
  const struct {
    const char* what;
    std::function<void()> place;
    const char* said;
    bool whileRunningToo;
  } cases[] = {
      {"link", [&] { fs::create_symlink(netrc(), ledger); }, "is a symbolic link, not a plain file: replaced", true},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(ledger.c_str(), 0600), 0); }, "is a FIFO, not a plain file: replaced", true},
      {"folder", [&] { fs::create_directories(ledger / "inside"); }, "is a folder, not a plain file: replaced", true},
      {"hard link", [&] { fs::create_hard_link(netrc(), ledger); }, "has 2 links, not one: replaced", true},
      {"garbage", [&] { WriteFile(ledger, "\x01\x02garbage\n20261213 data\n"); },
       "holds 2 lines of no ledger's form: replaced", false},
      {"too large", [&] { WriteFile(ledger, std::string(UploadLedger::kMaxBytes + 1, '\n')); },
       "is larger than 16777216 bytes: replaced", false},
  };
  const std::string secret = ReadFile(netrc());
  ASSERT_FALSE(secret.empty());
  for (const auto& c : cases) {
    for (const bool whileRunning : {false, true}) {
      if (whileRunning && !c.whileRunningToo) continue;
      SCOPED_TRACE(std::string(c.what) + (whileRunning ? " while running" : " at the start"));
      fs::remove_all(folder_.path() / ArchiveDelivery::kOutboxFolder);
      fs::create_directories(folder_.path() / ArchiveDelivery::kOutboxFolder);
      HostLines lines;
      if (!whileRunning) c.place();
      {
        const auto delivery =
            std::make_unique<ArchiveDelivery>(settings_, [] { return kToday; }, lines.sink(), lines.sink());
        delivery->stop();
        WriteFile(data("ALPHA_20261213_130000_01.fit"), "file");
        delivery->fitsFileWritten(data("ALPHA_20261213_130000_01.fit"));
        if (whileRunning) {
          fs::remove(ledger);
          c.place();
        }
        WriteFile(data("ALPHA_20261213_131000_01.fit"), "next");
        delivery->fitsFileWritten(data("ALPHA_20261213_131000_01.fit"));
      }
      EXPECT_EQ(lines.containing(std::string("upload-outbox/queued.list ") + c.said), 1);
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(ledger)));  // else reading it could wait
      for (const char* line :
           {"20261213 data ALPHA_20261213_130000_01.fit\n", "20261213 data ALPHA_20261213_131000_01.fit\n"}) {
        EXPECT_NE(ReadFile(ledger).find(line), std::string::npos) << line;
      }
      EXPECT_FALSE(fs::exists(folder_.path() / "upload-outbox/queued-1.list"));
      EXPECT_EQ(ReadFile(netrc()), secret);
      // The next start would note them as found in the folder, without queueing them.
      fs::remove(data("ALPHA_20261213_130000_01.fit"));
      fs::remove(data("ALPHA_20261213_131000_01.fit"));
      fs::remove_all(ledger);
      fs::remove_all(fs::path(ledger) += ".refused");
    }
  }
}

TEST_F(Delivery, StopReturnsWithAFifoInTheOutbox) {
  ASSERT_EQ(::mkfifo(data("ALPHA_20261213_000900_01.fit").c_str(), 0600), 0);
  plant("000000000001.entry", "1797368000 0 data ALPHA_20261213_000900_01.fit\n");
  std::unique_ptr<ArchiveDelivery> delivery = start();
  std::future<void> stopped = std::async(std::launch::async, [&delivery] { delivery->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(Delivery, AProductWhoseEntryCouldNotBeWrittenGoesOnceThereIsRoomAgain) {
  std::unique_ptr<ArchiveDelivery> delivery = start();
  // Delivered before the disk filled: it never goes again.
  WriteFile(data("ALPHA_20261213_001000_01.fit"), "sent");
  delivery->fitsFileWritten(data("ALPHA_20261213_001000_01.fit"));
  ASSERT_TRUE(delivered(*delivery, {"ALPHA_20261213_001000_01.fit"}));
  fs::remove(arrived("ALPHA_20261213_001000_01.fit"));

  // The disk is full when the first file and its picture are done.
  WriteFile(data("ALPHA_20261213_000300_01.fit"), "full");
  WriteFile(data("ALPHA_20261213_000300_01.png"), "picture");
  {
    const FileSizeLimit full(0);
    delivery->fitsFileWritten(data("ALPHA_20261213_000300_01.fit"));
    delivery->pictureDrawn(data("ALPHA_20261213_000300_01.png"));
  }
  EXPECT_EQ(host_.containing("ALPHA_20261213_000300_01.fit not queued for the archive"), 1);
  // Room again, noticed with the next file.
  WriteFile(data("ALPHA_20261213_000700_01.fit"), "next");
  delivery->fitsFileWritten(data("ALPHA_20261213_000700_01.fit"));
  ASSERT_TRUE(delivered(*delivery, {"ALPHA_20261213_000300_01.fit", "ALPHA_20261213_000300_01.png",
                                    "ALPHA_20261213_000700_01.fit"}));
  EXPECT_EQ(host_.containing("3 finished files found in the output folders"), 1);

  // Full again, and the station stops before the next file: its next start finds the file.
  WriteFile(data("ALPHA_20261213_000500_01.fit"), "last");
  {
    const FileSizeLimit full(0);
    delivery->fitsFileWritten(data("ALPHA_20261213_000500_01.fit"));
  }
  delivery.reset();
  delivery = start();
  ASSERT_TRUE(delivered(*delivery, {"ALPHA_20261213_000500_01.fit"}));
  EXPECT_EQ(arrivals(), (std::vector<std::string>{"ALPHA_20261213_000300_01.fit", "ALPHA_20261213_000300_01.png",
                                                  "ALPHA_20261213_000500_01.fit", "ALPHA_20261213_000700_01.fit"}));
}

}  // namespace
