// The station's part in the archive upload: every FITS file it writes is
// queued as soon as it is complete, its quick-look picture once drawn, and
// the uploader's thread delivers them to a real FTP server while the station
// records on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/archive_servers.h"
#include "support/fits_files.h"
#include "support/silent_window.h"
#include "support/simulated_station.h"

namespace {

namespace fs = std::filesystem;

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
  station.ReadStationConfig(true);
  station.startArchiveDelivery();
  ASSERT_TRUE(station.uploadStats().has_value());

  station.RequestManual();
  station.RequestStart();
  // Three 60-s files and the start of a fourth, ended by the stop.
  const int ticks = 200 * 1000 / SimulatedStation::kTickMilliseconds;
  for (int i = 0; i < ticks; ++i) simulated.tick();
  station.RequestStop();
  for (int i = 0; i < 20; ++i) simulated.tick();

  station.FinishPictures();  // every picture drawn, and so queued
  const std::vector<fs::path> written = FitsFilesIn(folder / "data");
  ASSERT_GE(written.size(), 4u);
  EXPECT_TRUE(WaitUntil([&] { return station.uploadStats()->filesWaiting == 0; }, std::chrono::seconds(30)));
  for (const fs::path& file : written) {
    EXPECT_EQ(ReadFile(ftp.root() / "incoming" / file.filename()), ReadFile(file)) << file.filename();
    const fs::path picture = fs::path(file).replace_extension(".png");
    EXPECT_EQ(ReadFile(ftp.root() / "incoming" / picture.filename()), ReadFile(picture)) << picture.filename();
  }
  EXPECT_EQ(FitsFilesIn(ftp.root() / "incoming").size(), written.size());
  station.RequestClose();
  EXPECT_EQ(fs::directory_iterator(folder / ArchiveDelivery::kOutboxFolder), fs::directory_iterator());
}

}  // namespace
