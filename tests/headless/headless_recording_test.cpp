// The headless station as a service runs it: in a station folder, against
// the receiver simulator, started by its time table, stopped with SIGTERM.
// It must record the stream as sent and close its log in order.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/fits_files.h"
#include "support/simulated_stream.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChannels = 16;
constexpr int kSweepsPerSecond = 4;
constexpr int kHousekeeping = 8;  // positions of each sweep the station fills itself

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host-message texts of a log, without date and time.
std::vector<std::string> LogTexts(const std::string& log) {
  std::vector<std::string> texts;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(line.substr(line.find(',', line.find(',') + 1) + 1));
  }
  return texts;
}

// A time-table line that starts a continuous measurement `lead` from now.
std::string StartEntryIn(std::chrono::seconds lead) {
  const std::time_t at = std::time(nullptr) + lead.count();
  std::tm utc{};  // the time table is in UTC
  gmtime_r(&at, &utc);
  char line[32];
  std::strftime(line, sizeof line, "%H:%M:%S,05,3\n", &utc);
  return line;
}

// The pixels of a spectrogram file in sweep order, column after column.
std::vector<std::uint8_t> StoredSweeps(const std::string& name) {
  FitsReadBack fits(name);
  const long columns = fits.integer("NAXIS1");
  EXPECT_EQ(fits.integer("NAXIS2"), kChannels) << name;
  const std::vector<std::uint8_t> image = fits.image(kChannels * columns);
  EXPECT_EQ(fits.status(), 0) << name;
  std::vector<std::uint8_t> sweeps;
  for (long j = 0; j < columns; ++j) {
    for (int p = 0; p < kChannels; ++p) sweeps.push_back(image[(kChannels - 1 - p) * columns + j]);
  }
  return sweeps;
}

// Whether the receiver's channels of every whole column but the last (which
// the stop may have cut) equal a run of the samples sent.
bool MatchesARunOfTheSent(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& sent) {
  const std::size_t whole = stored.size() - kChannels;
  for (std::size_t offset = 0; offset + whole <= sent.size(); ++offset) {
    bool equal = true;
    for (std::size_t i = 0; i < whole && equal; ++i) {
      equal = i % kChannels < kHousekeeping || stored[i] == sent[offset + i];
    }
    if (equal) return true;
  }
  return false;
}

class HeadlessRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"log", "data", "lc", "ovs"}) folder.makeFolder(name);
    folder.write("mervane.cfg", "[rxcomport]=" + (folder.path() / "rx").string() +
                                    "\n[frqfile]=FRQ00001.CFG\n[instrument]=E2E\n[origin]=TESTS\n[clocksource]=1\n"
                                    "[fitsenable]=1\n[filetime]=600\n[focuscode]=5\n[agclevel]=77\n"
                                    "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n");
    folder.write("FRQ00001.CFG", EvenlySpacedProgram(kChannels, kSweepsPerSecond));
  }

  std::string logText() const {
    for (const auto& entry : fs::directory_iterator(folder.path() / "log")) return ReadFile(entry.path());
    return {};
  }

  std::vector<std::string> fitsFiles() const {
    std::vector<std::string> names;
    for (const fs::path& file : FitsFilesIn(folder.path() / "data")) names.push_back(file.string());
    return names;
  }

  TempFolder folder;
  fs::path samples = folder.path() / "samples.txt";
};

}  // namespace

TEST_F(HeadlessRecording, RecordsTheSimulatedStreamAndStopsInOrderOnSigterm) {
  ChildProcess simulator(MERVANE_RXSIM,
                         {"--link", (folder.path() / "rx").string(), "--seed", "11", "--record-samples",
                          samples.string()});
  ASSERT_FALSE(simulator.readLine().empty());
  // Time for the start-up and the program loads before the entry's second.
  folder.write("scheduler.cfg", StartEntryIn(6s));
  ChildProcess station(MERVANED, {});

  const std::size_t threeSeconds = 3 * kSweepsPerSecond * kChannels;
  ASSERT_TRUE(WaitUntil([&] { return SentDisplayBytes(samples).size() >= threeSeconds; }, 40s))
      << "the station did not start measuring\n" << logText();
  EXPECT_EQ(station.stop(SIGTERM), 0);
  EXPECT_EQ(simulator.stop(SIGTERM), 0);

  const std::string log = logText();
  for (const char* said : {"$HST:Mervane ready now...", "$HST:Autostart via scheduler", "$HST:FITS #"}) {
    EXPECT_NE(log.find(said), std::string::npos) << said << " is not in the log\n" << log;
  }
  const std::vector<std::string> texts = LogTexts(log);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
            (std::vector<std::string>{"$HST:All threads terminated", "$HST:This application closed"}));

  const std::vector<std::string> files = fitsFiles();
  ASSERT_FALSE(files.empty()) << log;
  const std::vector<std::uint8_t> sent = SentDisplayBytes(samples);
  for (const std::string& name : files) {
    const std::vector<std::uint8_t> stored = StoredSweeps(name);
    ASSERT_GE(stored.size(), 4u * kChannels) << name;
    EXPECT_TRUE(MatchesARunOfTheSent(stored, sent)) << name << ": its data are not the samples sent";
  }
  if (const auto python = PythonWithAstropy()) {
    std::string command = *python + " '" CHECK_RECORDING "' " + std::to_string(kChannels) + " " +
                          std::to_string(kSweepsPerSecond);
    for (const std::string& name : files) command += " '" + name + "'";
    const auto [status, output] = RunCommand(command);
    EXPECT_EQ(status, 0) << output;
  }
}
