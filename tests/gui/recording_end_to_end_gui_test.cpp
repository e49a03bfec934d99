// A whole recording as an operator makes it: the real main window (without a
// display), the receiver simulator on a pseudo-terminal, Manual, Start, a few
// seconds of data, Stop. The FITS files must hold exactly what was sent.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "gui/main_form.h"
#include "station/station.h"
#include "gui/qt_test_application.h"
#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChannels = 16;
constexpr int kSweepsPerSecond = 4;
constexpr unsigned kAgclevel = 77;

// Keeps the Qt event loop turning until `done` holds or `limit` has passed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void Pump(std::chrono::milliseconds period) {
  PumpUntil([] { return false; }, period);
}

std::string ProgramFile() {
  std::string text = "[number_of_measurements_per_sweep]=16\n[number_of_sweeps_per_second]=4\n";
  for (int k = 1; k <= kChannels; ++k) {
    char line[40];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,0\n", k, 45.0 + 55.0 * (k - 1));
    text += line;
  }
  return text;
}

// The display byte of every sample the simulator sent, in the order sent.
std::vector<std::uint8_t> SentDisplayBytes(const fs::path& record) {
  std::vector<std::uint8_t> bytes;
  std::ifstream in(record);
  unsigned long long sweep;
  unsigned channel, value;
  while (in >> sweep >> channel >> value) bytes.push_back(static_cast<std::uint8_t>(value / 4 % 256));
  return bytes;
}

struct Recorded {
  std::string name;
  long columns = 0;
  std::vector<std::uint8_t> image;  // rows of `columns` pixels, last channel first
};

}  // namespace

TEST(RecordingEndToEnd, ManualStartAndStopWriteFilesHoldingEverySampleSent) {
  testApplication();
  TempFolder folder;
  for (const char* name : {"log", "data", "lc", "ovs"}) folder.makeFolder(name);
  const fs::path device = folder.path() / "rx";
  folder.write("mervane.cfg", "[rxcomport]=" + device.string() +
                                  "\n[frqfile]=FRQ00001.CFG\n[instrument]=E2E\n[origin]=TESTS\n[clocksource]=1\n"
                                  "[fitsenable]=1\n[filetime]=2\n[mmode]=3\n[focuscode]=5\n[agclevel]=77\n"
                                  "[latitude]=N,47.5\n[longitude]=E,8.25\n[height]=400\n"
                                  "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n");
  folder.write("FRQ00001.CFG", ProgramFile());
  const fs::path samples = folder.path() / "samples.txt";
  ChildProcess simulator(MERVANE_RXSIM, {"--link", device.string(), "--seed", "11", "--record-samples",
                                          samples.string()});
  ASSERT_FALSE(simulator.readLine().empty());

  GuiQueue gui;
  gui.setWake([&gui] { QMetaObject::invokeMethod(qApp, [&gui] { gui.drain(); }, Qt::QueuedConnection); });
  SystemClock clock;
  MainForm form;
  std::vector<std::string> boxes;
  form.setMessagePresenter([&](const std::string& text, const std::string&) { boxes.push_back(text); });
  Station station({form, gui, clock, [](std::chrono::milliseconds p) { std::this_thread::sleep_for(p); }, {}});
  form.setHandlers(&station);
  station.Construct();
  form.createSecondaryWindows(station);
  form.show();

  ASSERT_TRUE(PumpUntil([&] { return station.loader.programLoaded && !station.loader.loadRequested &&
                                     station.loader.loaderStep == 0; }, 20s));
  form.findChild<QRadioButton*>("RadioButton2")->click();
  auto* start = form.findChild<QPushButton*>("StartButton");
  ASSERT_TRUE(start->isEnabled());
  start->click();
  ASSERT_TRUE(PumpUntil([&] { return station.measurement.MainState == 4; }, 5s));
  Pump(5s);
  form.findChild<QPushButton*>("StopButton")->click();
  ASSERT_TRUE(PumpUntil([&] { return station.measurement.MainState == 1; }, 5s));
  Pump(300ms);  // a sample still arriving after the halt would close the file
  form.close();
  EXPECT_EQ(simulator.stop(), 0);
  EXPECT_TRUE(boxes.empty());

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path() / "data")) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 2u) << "five seconds in two-second files";

  std::vector<Recorded> files;
  for (const std::string& name : names) {
    FitsReadBack fits(name);
    Recorded file{name, fits.integer("NAXIS1"), {}};
    EXPECT_EQ(fits.integer("NAXIS2"), kChannels);
    EXPECT_EQ(fits.text("INSTRUME"), "E2E");
    EXPECT_EQ(fits.text("FRQFILE"), "FRQ00001.CFG");
    EXPECT_EQ(fits.text("BUNIT"), "digits");
    EXPECT_EQ(fits.integer("PWM_VAL"), kAgclevel);
    EXPECT_TRUE(name.ends_with("_05.fit")) << name;
    file.image = fits.image(kChannels * file.columns);
    fits.moveTo(2);
    const std::vector<double> frequency = fits.column(2, kChannels);
    EXPECT_DOUBLE_EQ(frequency.front(), 45.0 + 55.0 * (kChannels - 1));
    EXPECT_DOUBLE_EQ(frequency.back(), 45.0);
    EXPECT_EQ(fits.status(), 0) << name;
    files.push_back(std::move(file));

    if (Installed("fitsverify")) {
      const FitsverifyResult verdict = Fitsverify(name);
      EXPECT_EQ(verdict.warnings, 0) << verdict.output;
      EXPECT_EQ(verdict.dateErrorKeys, (std::vector<std::string>{"DATE-END", "DATE-OBS"})) << verdict.output;
      EXPECT_EQ(verdict.errors, 2) << verdict.output;
    }
  }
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
    for (long j = 0; j < file.columns; ++j) {
      for (int p = 0; p < kChannels; ++p) stored.push_back(file.image[(kChannels - 1 - p) * file.columns + j]);
      columnInFile.push_back(static_cast<int>(j));
    }
  }
  const std::vector<std::uint8_t> sent = SentDisplayBytes(samples);
  ASSERT_GT(sent.size(), stored.size());

  // The recording starts wherever the stream was when Start took effect, so
  // find where the data channels (positions 8 and up of each sweep) line up.
  auto dataMatches = [&](std::size_t offset, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i % kChannels >= 8 && stored[i] != sent[offset + i]) return false;
    }
    return true;
  };
  // The last column may end early (the stop): its unwritten tail is zero.
  std::size_t filled = stored.size();
  while (filled > stored.size() - kChannels && stored[filled - 1] == 0) --filled;
  std::optional<std::size_t> offset;
  for (std::size_t o = 0; o + stored.size() <= sent.size() && !offset; ++o) {
    if (dataMatches(o, filled)) offset = o;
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
