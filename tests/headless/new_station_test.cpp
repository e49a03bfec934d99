// A station made with --new-station records from its first start, against
// the receiver simulator, without an edit; the command never replaces a file
// and, without a port, lists the serial devices and writes nothing.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <regex>

#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/fits_files.h"
#include "support/simulated_stream.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kExampleChannels = 200;  // the example program copied into the station

std::string NewStation(const std::string& arguments) { return std::string(MERVANED) + " --new-station " + arguments; }

std::string EveryFileIn(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names += entry.path().string() + "\n";
  return names;
}

}  // namespace

TEST(NewStation, RecordsFromItsFirstStartWithoutAnEdit) {
  TempFolder folder;
  const fs::path samples = folder.path() / "samples.txt";
  ChildProcess simulator(MERVANE_RXSIM, {"--link", (folder.path() / "rx").string(), "--seed", "5",
                                         "--record-samples", samples.string()});
  ASSERT_FALSE(simulator.readLine().empty());

  const auto [status, output] = RunCommand(NewStation("station --port " + (folder.path() / "rx").string() +
                                                      " --instrument NEWSTN --longitude E,8.11 --latitude -33.9"
                                                      " --height 416"));
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("The station could record."), std::string::npos) << output;
  // Settings left for later ([origin] here) are written so the check has nothing to warn about; only
  // the machine's own clock may be unsynchronized, which no station file mends.
  EXPECT_EQ(std::regex_replace(output, std::regex("warning  PC clock not synchronized[^\n]*\n"), "").find("warning"),
            std::string::npos)
      << output;
  const std::string settings = folder.read("station/mervane.cfg");
  for (const char* line : {"\n[instrument]=NEWSTN\n", "\n[longitude]=E,8.11\n", "\n[latitude]=S,33.9\n",
                           "\n[metricsfile]=mervane.prom\n", "\n[httpbind]=127.0.0.1\n", "\n[httpnames]=\n"}) {
    EXPECT_NE(settings.find(line), std::string::npos) << line << " is not in\n" << settings;
  }
  // The status page on the first port from 8470 on that was free.
  std::smatch port;
  ASSERT_TRUE(std::regex_search(settings, port, std::regex("\n\\[httpport\\]=(\\d+)\n"))) << settings;
  EXPECT_GE(std::stoi(port[1]), 8470);
  EXPECT_NE(output.find("http://127.0.0.1:" + port[1].str() + "/"), std::string::npos) << output;

  ChildProcess station(MERVANED, {"--station", "station"});
  ASSERT_TRUE(WaitUntil([&] { return SentDisplayBytes(samples).size() >= 4u * kExampleChannels; }, 60s))
      << "the new station did not start measuring\n" << EveryFileIn(folder.path() / "station");
  // Its status, from its page, without an edit of its files.
  std::string shown;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto [code, printed] = RunCommand(std::string(MERVANED) + " --status --station station");
        shown = printed;
        return code == 0;
      },
      30s))
      << shown;
  EXPECT_NE(shown.find("http://127.0.0.1:" + port[1].str() + "/status.json"), std::string::npos) << shown;
  EXPECT_EQ(station.stop(SIGTERM), 0);

  const std::vector<fs::path> files = FitsFilesIn(folder.path() / "station/data");
  ASSERT_FALSE(files.empty()) << EveryFileIn(folder.path() / "station");
  FitsReadBack fits(files.front().string());
  EXPECT_EQ(fits.integer("NAXIS2"), kExampleChannels);
  EXPECT_EQ(fits.text("INSTRUME"), "NEWSTN");
  EXPECT_EQ(fits.status(), 0);
}

// Whatever stands at one of its names, the command writes nothing at all.
TEST(NewStation, NeverReplacesAnythingAndThenWritesNothing) {
  struct Case {
    const char* taken;
    bool folder;  // a folder, else a file
  };
  for (const Case& c : {Case{"mervane.cfg", false}, Case{"scheduler.cfg", false}, Case{"CAL00001.prn", false},
                        Case{"FRQ00001.CFG", true}, Case{"data", false}}) {
    SCOPED_TRACE(c.taken);
    TempFolder folder;
    if (c.folder) {
      folder.makeFolder(c.taken);
    } else {
      folder.write(c.taken, "the operator's own\n");
    }
    const std::string before = EveryFileIn(folder.path());

    const auto [status, output] = RunCommand(NewStation(". --port /dev/ttyUSB7 --instrument NEWSTN"));
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(std::string("already holds ") + c.taken), std::string::npos) << output;
    EXPECT_EQ(EveryFileIn(folder.path()), before);
    if (!c.folder) {
      EXPECT_EQ(folder.read(c.taken), "the operator's own\n");
    }
  }
}

// The station program in a folder where no station was made points to
// --new-station and leaves the folder as it was: no log, no lock, no port.
TEST(NewStation, IsWhatTheStationProgramPointsToWhereNoneWasMade) {
  TempFolder folder;
  folder.makeFolder("empty");
  const auto [status, output] = RunCommand(std::string(MERVANED) + " --station empty");
  EXPECT_EQ(status, 2) << output;
  EXPECT_EQ(output, "mervaned: no mervane.cfg in empty: make a station with --new-station empty --port DEVICE "
                    "--instrument NAME\n");
  EXPECT_TRUE(fs::is_empty(folder.path() / "empty")) << EveryFileIn(folder.path() / "empty");
}

TEST(NewStation, WithoutAPortListsTheSerialDevicesAndWritesNothing) {
  TempFolder folder;
  const auto [status, output] = RunCommand(NewStation("station --instrument NEWSTN"));
  EXPECT_EQ(status, 2) << output;
  EXPECT_NE(output.find("Serial devices:\n"), std::string::npos) << output;
  EXPECT_NE(output.find("needs --port DEVICE"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(folder.path() / "station"));
}
