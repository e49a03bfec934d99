// The check of a station folder on sound and broken folders: what it finds,
// its status, and that it leaves the folder as it was.
#include "station/station_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "support/pty_peer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Gathers the paths at every depth, files and folders alike. A set is sorted, so two snapshots
// compare equal whatever order the iteration gave them in; it is paths that are compared, not what
// the files hold.
std::set<fs::path> Contents(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

// One change to the sound folder that SetUp builds, and what the check must then say. Since each
// case starts from a fresh sound folder, breakIt states only the difference.
struct FolderCase {
  const char* name;
  std::function<void(const TempFolder&)> breakIt;
  // What CheckStation must return: 1 once something has failed, 0 otherwise, also when the report
  // holds warnings.
  int status;
  const char* finding;  // a line of the report, or part of one
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class StationCheck : public ::testing::TestWithParam<FolderCase> {
 protected:
  // A station that could record: its receiver is a real pseudo-terminal.
  void SetUp() override {
    // A fatal failure here keeps the test body from running, as the station file below needs the
    // device path.
    ASSERT_TRUE(port_.ok());
    for (const char* name : {"log", "data", "lc", "ovs"}) station_.makeFolder(name);
    station_.write("mervane.cfg", "[rxcomport]=" + port_.devicePath() +
                                      "\n[frqfile]=FRQ00002.CFG\n[logpath]=log/\n[datapath]=data/\n"
                                      "[lcpath]=lc/\n[ovspath]=ovs/\n");
    // The two numbered lines are the channels: with 4 sweeps per second the report reads "2
    // channels, 4 sweeps per second", which a case below looks for.
    station_.write("FRQ00002.CFG", "[number_of_measurements_per_sweep]=2\n[number_of_sweeps_per_second]=4\n"
                                   "[0001]=45.0,0\n[0002]=171.0625,0\n");
    station_.write("CAL00002.prn", "heading\n1,0,0,0,0,0\n2,0,0,0,0,0\n");
    station_.write("scheduler.cfg", "08:00:00,1,3,FRQ00002.CFG\n18:00:00,0,0\n");
  }

  PtyPeer port_;
  TempFolder station_;
};

}  // namespace

TEST_P(StationCheck, FindsWhatIsBrokenAndWritesNothing) {
  const FolderCase& c = GetParam();
  c.breakIt(station_);
  // Taken after breakIt: before it, a file that the case removes would count as a change made by
  // the check.
  const std::set<fs::path> before = Contents(station_.path());
  std::ostringstream out;
  // Checked from elsewhere: the folder's files are found through it.
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(CheckStation(station_.path(), out), c.status) << out.str();
  EXPECT_NE(out.str().find(c.finding), std::string::npos) << out.str();
  EXPECT_EQ(Contents(station_.path()), before);
  // The verdict closes the report and goes with the status, so a missing calibration file still
  // ends in "could record".
  EXPECT_TRUE(out.str().ends_with(c.status == 0 ? "The station could record.\n" : "The station could not record.\n"));
}

// The names become test names, so they must be unique and without spaces. Findings that start with
// a mark include its padding to nine characters: "FAILED" and three spaces, "warning" and two.
INSTANTIATE_TEST_SUITE_P(
    Folders, StationCheck,
    ::testing::Values(
        FolderCase{"Sound", [](const TempFolder&) {}, 0, "frequency program "},
        FolderCase{"SoundProgramGivesItsGeometry", [](const TempFolder&) {}, 0,
                   "FRQ00002.CFG: 2 channels, 4 sweeps per second"},
        FolderCase{"MissingStationFile", [](const TempFolder& f) { fs::remove(f.path() / "mervane.cfg"); }, 1,
                   "FAILED   station file "},
        FolderCase{"MissingProgram", [](const TempFolder& f) { fs::remove(f.path() / "FRQ00002.CFG"); }, 1,
                   "FAILED   frequency program "},
        FolderCase{"ProgramWithoutGeometry", [](const TempFolder& f) { f.write("FRQ00002.CFG", "[0001]=45.0,0\n"); },
                   1, "FRQ00002.CFG rejected"},
        FolderCase{"TimeTableNamesAMissingProgram",
                   [](const TempFolder& f) { f.write("scheduler.cfg", "08:00:00,1,3,FRQ00009.CFG\n"); }, 1,
                   "FAILED   time-table program "},
        FolderCase{"MissingDataFolder", [](const TempFolder& f) { fs::remove(f.path() / "data"); }, 1,
                   "data/ (FITS files, [datapath]=data/) does not exist"},
        FolderCase{"MissingPort",
                   [](const TempFolder& f) {
                     // The other settings repeat those of SetUp, which leaves the port as the only
                     // thing wrong.
                     f.write("mervane.cfg", "[rxcomport]=/dev/mervane-no-such-port\n[frqfile]=FRQ00002.CFG\n"
                                            "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n");
                   },
                   1, "FAILED   serial port /dev/mervane-no-such-port"},
        // Without them the station still records: said, but no failure.
        FolderCase{"MissingCalibration", [](const TempFolder& f) { fs::remove(f.path() / "CAL00002.prn"); }, 0,
                   "warning  no calibration file "},
        FolderCase{"MissingTimeTable", [](const TempFolder& f) { fs::remove(f.path() / "scheduler.cfg"); }, 0,
                   "warning  time table "}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs once, on the sound folder; being a TEST_F it has no parameter, so neither it nor SetUp may
// call GetParam().
TEST_F(StationCheck, OpensThePortAndLeavesItClosed) {
  std::ostringstream out;
  ASSERT_EQ(CheckStation(station_.path(), out), 0) << out.str();
  EXPECT_NE(out.str().find("ok       serial port " + port_.devicePath() + " "), std::string::npos) << out.str();
  // Linux lists each open descriptor of this process here as a link to what it has open, so a port
  // left open would show up under its device path.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // With an error code read_symlink does not throw: for a descriptor closed meanwhile it gives
    // an empty path, which differs from the port's.
    EXPECT_NE(fs::read_symlink(entry.path(), error), fs::path(port_.devicePath()));
  }
}
