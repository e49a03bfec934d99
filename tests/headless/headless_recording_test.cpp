// The headless station as a service runs it: in a station folder, against
// the receiver simulator, started by its time table, stopped with SIGTERM.
// It must record the stream as sent and close its log in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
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

std::string ThreeDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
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

// Where among the samples sent the receiver's channels of every whole column
// but the last (which the stop may have cut) are found as one run; nothing
// when they are not.
std::optional<std::size_t> RunInTheSent(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& sent) {
  const std::size_t whole = stored.size() - kChannels;
  for (std::size_t offset = 0; offset + whole <= sent.size(); ++offset) {
    bool equal = true;
    for (std::size_t i = 0; i < whole && equal; ++i) {
      equal = i % kChannels < kHousekeeping || stored[i] == sent[offset + i];
    }
    if (equal) return offset;
  }
  return std::nullopt;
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

  // The station, started by its time table, records the simulator's stream
  // until three seconds have been sent; then both are stopped with SIGTERM.
  void recordThreeSeconds(const char* seed) {
    ChildProcess simulator(MERVANE_RXSIM,
                           {"--link", (folder.path() / "rx").string(), "--seed", seed, "--record-samples",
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
  }

  TempFolder folder;
  fs::path samples = folder.path() / "samples.txt";
};

std::set<fs::path> Contents(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST_F(HeadlessRecording, RecordsTheSimulatedStreamAndStopsInOrderOnSigterm) {
  ASSERT_NO_FATAL_FAILURE(recordThreeSeconds("11"));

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
    EXPECT_TRUE(RunInTheSent(stored, sent)) << name << ": its data are not the samples sent";
  }
  if (const auto python = PythonWithAstropy()) {
    std::string command = *python + " '" CHECK_RECORDING "' " + std::to_string(kChannels) + " " +
                          std::to_string(kSweepsPerSecond);
    for (const std::string& name : files) command += " '" + name + "'";
    const auto [status, output] = RunCommand(command);
    EXPECT_EQ(status, 0) << output;
  }
}

// The manual's Python example, run on a file the station wrote: the sky
// channels it finds are the binary table's frequencies without the
// housekeeping rows, and it draws its picture.
TEST_F(HeadlessRecording, TheManualsPythonExampleReadsAStationFileByItsTable) {
  ASSERT_NO_FATAL_FAILURE(recordThreeSeconds("13"));
  const std::vector<std::string> files = fitsFiles();
  ASSERT_FALSE(files.empty()) << logText();
  const std::string& name = files.front();
  FitsReadBack fits(name);
  fits.moveTo(2);
  const std::vector<double> table = fits.column(2, kChannels);
  ASSERT_EQ(fits.status(), 0) << name;
  std::string skyChannels;
  for (int row = 0; row < kChannels - kHousekeeping; ++row) skyChannels += ThreeDecimals(table[row]) + "\n";

  const std::string example = "'" READ_SPECTROGRAM_EXAMPLE "' '" + name + "'";
  EXPECT_EQ(RunCommand(example + " --frequencies"), std::make_pair(0, skyChannels));
  const fs::path picture = folder.path() / "picture.png";
  const auto [status, said] = RunCommand(example + " -o '" + picture.string() + "'");
  EXPECT_EQ(status, 0) << said;
  const std::string summary = ": " + std::to_string(kChannels - kHousekeeping) + " channels from " +
                              ThreeDecimals(table[kChannels - kHousekeeping - 1]) + " to " + ThreeDecimals(table[0]) +
                              " MHz";
  EXPECT_NE(said.find(summary), std::string::npos) << said;
  EXPECT_EQ(ReadFile(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A second station in a running station's folder, or in another folder on
// its port, ends at once, writes nothing and sends nothing; the first records
// on without a gap. The tests run as root, whom the terminal's exclusive
// mode does not stop: the locks must.
TEST_F(HeadlessRecording, ASecondStationInTheFolderOrOnThePortEndsAtOnceAndTheFirstRecordsOn) {
  ChildProcess simulator(MERVANE_RXSIM,
                         {"--link", (folder.path() / "rx").string(), "--seed", "12", "--record-samples",
                          samples.string()});
  ASSERT_FALSE(simulator.readLine().empty());
  folder.write("scheduler.cfg", StartEntryIn(6s));
  ChildProcess first(MERVANED, {});
  // The time table's measurement, after the short one the start-up's automatic operation runs.
  ASSERT_TRUE(WaitUntil([&] { return logText().find("$HST:No more entries in scheduler.") != std::string::npos; }, 40s))
      << "the time table's measurement did not start\n" << logText();
  const std::size_t oneSecond = kSweepsPerSecond * kChannels;
  const std::string holder = " is in use by process " + std::to_string(first.pid()) + "\n";

  const std::set<fs::path> before = Contents(folder.path());
  const auto [folderStatus, folderSaid] = RunCommand(std::string(MERVANED) + " --station '" + folder.path().string() + "'");
  EXPECT_EQ(folderStatus, 1);
  EXPECT_EQ(folderSaid, "mervaned: station folder " + folder.path().string() + holder);
  EXPECT_EQ(Contents(folder.path()), before);
  EXPECT_EQ(folder.read("mervane.lock"), std::to_string(first.pid()) + "\n");

  const fs::path other = folder.path() / "other";
  for (const char* name : {"log", "data", "lc", "ovs"}) folder.makeFolder(other / name);
  fs::copy_file(folder.path() / "mervane.cfg", other / "mervane.cfg");
  fs::copy_file(folder.path() / "FRQ00001.CFG", other / "FRQ00001.CFG");
  std::set<fs::path> otherBefore = Contents(other);
  const auto [portStatus, portSaid] = RunCommand(std::string(MERVANED) + " --station '" + other.string() + "'");
  EXPECT_EQ(portStatus, 1);
  EXPECT_EQ(portSaid, "mervaned: serial port " + (folder.path() / "rx").string() + holder);
  // Its own folder's lock is all it leaves: no host log, no data file.
  otherBefore.insert(other / "mervane.lock");
  EXPECT_EQ(Contents(other), otherBefore);

  // Two seconds more (the simulator's record is written in blocks).
  const std::size_t later = SentDisplayBytes(samples).size() + 2 * oneSecond;
  ASSERT_TRUE(WaitUntil([&] { return SentDisplayBytes(samples).size() >= later; }, 20s));
  EXPECT_EQ(first.stop(SIGTERM), 0);
  EXPECT_EQ(simulator.stop(SIGTERM), 0);
  const std::string log = logText();
  EXPECT_EQ(Count(log, "$HST:Application just created"), 1u) << log;
  // The file the first station was writing when the second ones came is its
  // last, and holds one run of the sweeps sent, on to the stop.
  EXPECT_EQ(log.find("$HST:Start new FITS-file", log.find("$HST:No more entries in scheduler.")), std::string::npos)
      << log;
  const std::vector<std::string> files = fitsFiles();
  ASSERT_FALSE(files.empty()) << log;
  const std::vector<std::uint8_t> stored = StoredSweeps(files.back());
  const std::vector<std::uint8_t> sent = SentDisplayBytes(samples);
  const std::optional<std::size_t> start = RunInTheSent(stored, sent);
  ASSERT_TRUE(start) << "the file's data are not the samples sent";
  // What the receiver sent after the station's last read, until it was told to stop.
  const std::size_t unreadAtTheStop = oneSecond;
  EXPECT_GE(*start + stored.size() + unreadAtTheStop, sent.size());
}
