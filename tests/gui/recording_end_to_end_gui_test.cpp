// A whole recording as an operator makes it: the real main window (without a
// display), the receiver simulator on a pseudo-terminal, Manual, Start, a few
// seconds of data, Stop. The FITS files must hold exactly what was sent.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "gui/main_form.h"
#include "gui/qt_test_application.h"
#include "gui/event_pump.h"
#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/fits_files.h"
#include "support/simulated_stream.h"
#include "support/test_station.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChannels = 16;
constexpr int kSweepsPerSecond = 4;
constexpr unsigned kAgclevel = 77;

struct Recorded {
  std::string name;
  long columns = 0;
  std::vector<std::uint8_t> image;  // rows of `columns` pixels, last channel first
  std::string timeObs, timeEnd;     // "HH:MM:SS.mmm", "HH:MM:SS"

  // The pixels in sweep order, column after column.
  std::vector<std::uint8_t> sweepOrder() const {
    std::vector<std::uint8_t> bytes;
    for (long j = 0; j < columns; ++j) {
      for (int p = 0; p < kChannels; ++p) bytes.push_back(image[(kChannels - 1 - p) * columns + j]);
    }
    return bytes;
  }
};

// Stored samples in sweep order, without the zero tail of a last column
// that ended early (a stop or a gap).
std::size_t FilledLength(const std::vector<std::uint8_t>& stored) {
  std::size_t filled = stored.size();
  while (filled > stored.size() - kChannels && stored[filled - 1] == 0) --filled;
  return filled;
}

// Stored samples in sweep order before the first one of a file that began
// mid-sweep, after a pause of the stream (they are 0).
std::size_t UnfilledLead(const std::vector<std::uint8_t>& stored) {
  std::size_t lead = 8;  // the housekeeping positions are the station's own
  while (lead < kChannels && lead < stored.size() && stored[lead] == 0) ++lead;
  return lead;
}

// Whether the data channels (positions 8 and up of each sweep) of stored
// samples `from` … `count` - 1 equal the samples sent from `offset` on.
bool DataMatches(const std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& sent, std::size_t offset,
                 std::size_t count, std::size_t from = 0) {
  if (offset + count > sent.size()) return false;
  for (std::size_t i = from; i < count; ++i) {
    if (i % kChannels >= 8 && stored[i] != sent[offset + i]) return false;
  }
  return true;
}

int SecondOfDay(const std::string& time) {
  return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
}

// The real main window and station, talking to the receiver simulator on a
// pseudo-terminal, in a station folder of their own.
class RecordingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("mervane.cfg", "[rxcomport]=" + device.string() +
                                    "\n[frqfile]=FRQ00001.CFG\n[instrument]=E2E\n[origin]=TESTS\n[clocksource]=1\n"
                                    "[fitsenable]=1\n[filetime]=2\n[mmode]=3\n[focuscode]=5\n[agclevel]=77\n"
                                    "[latitude]=N,47.5\n[longitude]=E,8.25\n[height]=400\n"
                                    "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n");
    folder.write("FRQ00001.CFG", EvenlySpacedProgram(kChannels, kSweepsPerSecond));
    gui.setWake([this] { QMetaObject::invokeMethod(qApp, [this] { gui.drain(); }, Qt::QueuedConnection); });
  }

  // Starts the simulator with `faults` and the station, and waits until the
  // program is loaded.
  void startStation(const std::vector<std::string>& faults = {}) {
    std::vector<std::string> arguments = {"--link", device.string(), "--seed", "11", "--record-samples",
                                          samples.string()};
    arguments.insert(arguments.end(), faults.begin(), faults.end());
    simulator.emplace(MERVANE_RXSIM, arguments);
    ASSERT_FALSE(simulator->readLine().empty());

    form.setMessagePresenter([&](const std::string& text, const std::string&) { boxes.push_back(text); });
    station = &test.withWindow(form)
            .withTimers(form.timerDriver())
            .withClock(clock)
            .withSleeps(TestStation::Sleeps::Waited)
            .build();
    form.setHandlers(station);
    station->Construct();
    form.createSecondaryWindows(*station);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return station->status().programLoaded && station->isProgramLoaderIdle(); }, 20s));
  }

  // Manual operation, Start, and the measurement running.
  void startMeasurement() {
    form.findChild<QRadioButton*>("RadioButton2")->click();
    auto* start = form.findChild<QPushButton*>("StartButton");
    ASSERT_TRUE(start->isEnabled());
    start->click();
    ASSERT_TRUE(PumpUntil([&] { return station->measurementState() == MeasurementState::Measuring; }, 5s));
  }

  // Stop, the measurement halted, the station closed and the simulator ended.
  void stopAndClose() {
    form.findChild<QPushButton*>("StopButton")->click();
    ASSERT_TRUE(PumpUntil([&] { return station->measurementState() == MeasurementState::Enabled; }, 5s));
    Pump(300ms);  // a sample still arriving after the halt would close the file
    form.close();
    EXPECT_EQ(simulator->stop(), 0);
  }

  std::vector<std::string> fileNames() const {
    std::vector<std::string> names;
    for (const fs::path& file : FitsFilesIn(folder.path() / "data")) names.push_back(file.string());
    return names;
  }

  std::vector<Recorded> recordedFiles(const std::vector<std::string>& names) {
    std::vector<Recorded> files;
    for (const std::string& name : names) {
      FitsReadBack fits(name);
      Recorded file{name, fits.integer("NAXIS1"), {}, fits.text("TIME-OBS"), fits.text("TIME-END")};
      EXPECT_EQ(fits.integer("NAXIS2"), kChannels);
      file.image = fits.image(kChannels * file.columns);
      EXPECT_EQ(fits.status(), 0) << name;
      files.push_back(std::move(file));
    }
    return files;
  }

  // Second of the day at which each FITS file was written, in the order
  // written, from the host log.
  std::vector<int> fitsWriteSeconds() const {
    std::vector<int> seconds;
    const std::string log = logText();
    const std::regex written(R"(,(\d\d:\d\d:\d\d),\$HST:FITS #\d+ \d+rows)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), written); it != std::sregex_iterator(); ++it) {
      seconds.push_back(SecondOfDay((*it)[1]));
    }
    return seconds;
  }

  // Every file's columns are whole sweeps as sent (a file that follows a
  // pause may begin mid-sweep), and its time axis covers its own samples
  // only: it reaches into no later file and was written when its last
  // sample had come, not after a pause it would then span.
  void expectWholeSweepsOnTrueTimeAxes(const std::vector<Recorded>& files) {
    const std::vector<std::uint8_t> sent = SentDisplayBytes(samples);
    const std::vector<int> writtenAt = fitsWriteSeconds();
    ASSERT_EQ(writtenAt.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Recorded& file = files[i];
      const std::vector<std::uint8_t> stored = file.sweepOrder();
      const std::size_t filled = FilledLength(stored);
      bool aligned = false;
      for (std::size_t o = 0; o + filled <= sent.size() && !aligned; o += kChannels) {
        aligned = DataMatches(stored, sent, o, filled, UnfilledLead(stored));
      }
      EXPECT_TRUE(aligned) << file.name << ": its columns are not whole sweeps as sent";
      // Whole seconds only: the axis leaves the milliseconds of the start
      // out, and a file is written up to 2 s after its last sample (a gap).
      EXPECT_LE(writtenAt[i] - SecondOfDay(file.timeEnd), 4) << file.name << " spans a pause";
      if (i + 1 < files.size()) {
        EXPECT_LE(SecondOfDay(file.timeEnd), SecondOfDay(files[i + 1].timeObs) + 1)
            << file.name << " reaches into the next file's time";
      }
    }
  }

  std::string logText() const {
    for (const auto& entry : fs::directory_iterator(folder.path() / "log")) return folder.read(entry.path());
    return {};
  }

  // The station goes before the window it shows in.
  ~RecordingEndToEnd() override { test.destroy(); }

  QApplication& application = testApplication();  // before any widget
  TestStation test;
  TempFolder& folder = test.folder;
  const fs::path device = folder.path() / "rx";
  const fs::path samples = folder.path() / "samples.txt";
  std::optional<ChildProcess> simulator;
  StationQueue& gui = test.gui;
  SystemClock clock;
  MainForm form;
  std::vector<std::string> boxes;
  Station* station = nullptr;  // built by startStation()
};

}  // namespace

TEST_F(RecordingEndToEnd, ManualStartAndStopWriteFilesHoldingEverySampleSent) {
  startStation();
  startMeasurement();
  // Two two-second files, however slowly the machine runs.
  ASSERT_TRUE(PumpUntil([&] { return fileNames().size() >= 2; }, 40s));
  stopAndClose();
  EXPECT_TRUE(boxes.empty());

  const std::vector<std::string> names = fileNames();
  ASSERT_GE(names.size(), 2u);
  for (const std::string& name : names) {
    FitsReadBack fits(name);
    EXPECT_EQ(fits.text("INSTRUME"), "E2E");
    EXPECT_EQ(fits.text("FRQFILE"), "FRQ00001.CFG");
    EXPECT_EQ(fits.text("BUNIT"), "digits");
    EXPECT_EQ(fits.integer("PWM_VAL"), kAgclevel);
    EXPECT_TRUE(name.ends_with("_05.fit")) << name;
    fits.moveTo(2);
    const std::vector<double> frequency = fits.column(2, kChannels);
    EXPECT_DOUBLE_EQ(frequency.front(), 45.0 + 55.0 * (kChannels - 1));
    EXPECT_DOUBLE_EQ(frequency.back(), 45.0);
    EXPECT_EQ(fits.status(), 0) << name;

    if (Installed("fitsverify")) {
      const FitsverifyResult verdict = Fitsverify(name);
      EXPECT_EQ(verdict.warningsBeyondSlashDates(), 0) << verdict.output;
      EXPECT_EQ(verdict.dateErrorKeys, (std::vector<std::string>{"DATE-END", "DATE-OBS"})) << verdict.output;
      EXPECT_EQ(verdict.errors, 2) << verdict.output;
    }
  }
  const std::vector<Recorded> files = recordedFiles(names);
  if (const auto python = PythonWithAstropy()) {
    std::string command = *python + " '" CHECK_RECORDING "' " + std::to_string(kChannels) + " " +
                          std::to_string(kSweepsPerSecond);
    for (const std::string& name : names) command += " '" + name + "'";
    const auto [status, output] = RunCommand(command);
    EXPECT_EQ(status, 0) << output;
  }

  // Back to sweep order, column after column, across all files.
  std::vector<std::uint8_t> stored;
  std::vector<int> columnInFile;
  for (const Recorded& file : files) {
    const std::vector<std::uint8_t> bytes = file.sweepOrder();
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    for (long j = 0; j < file.columns; ++j) columnInFile.push_back(static_cast<int>(j));
  }
  const std::vector<std::uint8_t> sent = SentDisplayBytes(samples);
  ASSERT_GT(sent.size(), stored.size());

  // The recording starts wherever the stream was when Start took effect, so
  // find where the data channels line up.
  const std::size_t filled = FilledLength(stored);
  std::optional<std::size_t> offset;
  for (std::size_t o = 0; o + stored.size() <= sent.size() && !offset; ++o) {
    if (DataMatches(stored, sent, o, filled)) offset = o;
  }
  ASSERT_TRUE(offset) << "no run of sent samples equals the recorded data";

  // The first eight positions of each sweep carry the station's housekeeping.
  const std::size_t columns = stored.size() / kChannels;
  for (std::size_t j = 0; j < columns; ++j) {
    const std::uint8_t* column = &stored[j * kChannels];
    const bool lastColumn = j + 1 == columns;
    for (int p = 0; p < 6; ++p) EXPECT_EQ(column[p], columnInFile[j] % 255) << "column " << j;
    EXPECT_EQ(column[6], kAgclevel);
    if (!lastColumn) {
      int sum = 0;
      for (int p = 8; p < kChannels; ++p) sum += column[p];
      EXPECT_EQ(column[7], static_cast<std::uint8_t>(sum / double(kChannels - 8) + 0.5)) << "column " << j;
    }
  }
}

// The line is pulled mid-sweep while the receiver sweeps on, and plugged in
// again: the file before the loss ends at the gap, the measurement restarts,
// and every column of every file is one whole sweep as sent.
TEST_F(RecordingEndToEnd, AnUnpluggedLineEndsItsFileAndTheRestartKeepsEverySweepWhole) {
  // Mid-sweep, and for a time that is no whole number of sweeps: the samples
  // lost leave the stream out of step with the station's count.
  // Counted from the measurement's start, however long the station took to get there.
  startStation({"--faults-from-measurement", "--unplug-after", "4.3", "--replug-after", "3.1"});
  startMeasurement();
  const auto restarted = [&] { return logText().find("$HST:Attempting Auto-Start") != std::string::npos; };
  ASSERT_TRUE(PumpUntil(restarted, 40s));
  ASSERT_TRUE(PumpUntil([&] { return station->measurementState() == MeasurementState::Measuring; }, 5s));
  Pump(3s);
  stopAndClose();

  const std::string log = logText();
  for (const char* said : {"$HST:RS232 line lost", "$HST:No sample for more than 2 s: the file ends at the gap",
                           "$HST:RS232 line back", "$HST:Auto stop due to data loss."}) {
    EXPECT_NE(log.find(said), std::string::npos) << said;
  }
  const std::vector<Recorded> files = recordedFiles(fileNames());
  ASSERT_GE(files.size(), 3u);
  expectWholeSweepsOnTrueTimeAxes(files);
}

// The receiver stalls mid-sweep for longer than a file and goes on where it
// stopped: the file before the stall ends there, the next one begins at the
// sweep position where the receiver goes on.
TEST_F(RecordingEndToEnd, AStalledReceiverGivesFilesThatEndAtTheStall) {
  // Counted from the measurement's start, however long the station took to get there.
  startStation({"--faults-from-measurement", "--stall-after", "4.3", "--stall-for", "8"});
  startMeasurement();
  // The file before the stall ends at the gap; two more files once the receiver goes on.
  const auto gapSaid = [&] {
    return logText().find("$HST:No sample for more than 2 s: the file ends at the gap") != std::string::npos;
  };
  ASSERT_TRUE(PumpUntil(gapSaid, 40s));
  const std::size_t filesAtTheGap = fileNames().size();
  ASSERT_TRUE(PumpUntil([&] { return fileNames().size() >= filesAtTheGap + 2; }, 40s));
  stopAndClose();

  const std::string log = logText();
  EXPECT_NE(log.find("$HST:No sample for more than 2 s: the file ends at the gap"), std::string::npos);
  EXPECT_EQ(log.find("$HST:Auto stop"), std::string::npos) << "a stall loses no sample: no restart";
  const std::vector<Recorded> files = recordedFiles(fileNames());
  ASSERT_GE(files.size(), 3u);
  expectWholeSweepsOnTrueTimeAxes(files);
}

// The receiver is killed while the desktop program measures: the main
// window's receiver line says so at once, however long it was connected.
TEST_F(RecordingEndToEnd, AKilledReceiverIsNamedOnTheReceiverLine) {
  startStation();
  startMeasurement();
  auto* receiverLine = form.findChild<QLabel*>("Label5");
  ASSERT_NE(receiverLine, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return receiverLine->text() == "Receiver connected"; }, 20s))
      << receiverLine->text().toStdString();
  simulator->stop(SIGKILL);
  EXPECT_TRUE(PumpUntil([&] { return receiverLine->text().startsWith("Receiver lost: device gone for "); }, 20s))
      << receiverLine->text().toStdString();
  EXPECT_TRUE(PumpUntil([&] { return logText().find("$HST:RS232 line lost") != std::string::npos; }, 20s));
  form.close();
}
