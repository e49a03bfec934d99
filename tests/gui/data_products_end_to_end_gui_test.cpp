// The light-curve and overview files as a station writes them: the real
// main window (without a display) against the receiver simulator on a
// pseudo-terminal, in a temporary station folder. Every row must follow
// from what the simulator recorded having sent.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/event_pump.h"
#include "gui/main_form.h"
#include "gui/qt_test_application.h"
#include "support/child_process.h"
#include "support/test_station.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChannels = 8;
constexpr int kSweepsPerSecond = 4;
constexpr int kMark = 4;  // sweeps per light-curve row: one row a second
// Light-curve channels (0-based sweep positions) and their frequencies.
constexpr int kPositions[3] = {1, 4, 6};
constexpr float kFrequencies[3] = {100.0f, 250.5f, 600.25f};

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string StationFile(const fs::path& device, char mmode) {
  return "[rxcomport]=" + device.string() +
         "\n[frqfile]=FRQ00003.CFG\n[instrument]=E2E\n[titlecomment]=PRODUCTS\n[clocksource]=1\n"
         "[fitsenable]=0\n[filetime]=60\n[focuscode]=2\n[agclevel]=88\n[mmode]=" +
         std::string(1, mmode) + "\n[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n";
}

std::string ProgramFile() {
  std::string text = "[number_of_measurements_per_sweep]=8\n[number_of_sweeps_per_second]=4\n";
  for (int p = 0; p < kChannels; ++p) {
    float frequency = 45.0f + 100.0f * static_cast<float>(p);
    int mark = 0;
    for (int k = 0; k < 3; ++k) {
      if (kPositions[k] == p) frequency = kFrequencies[k], mark = kMark;
    }
    char line[40];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,%d\n", p + 1, frequency, mark);
    text += line;
  }
  return text;
}

// Record r belongs to sweep position 7 - r. Each keeps the simulator's
// levels (75 … 150 digits) well inside the flux clamps.
CalibrationRecord Calibration(int r) {
  return {static_cast<std::uint32_t>(r + 1), 0, 20.0f, 40.0f, 0.5f + 0.25f * r, 30.0f};
}

std::string CalibrationFile() {
  std::string text = "channel,c1,c2,c3,c4,c5\n";
  for (int r = 0; r < kChannels; ++r) {
    const CalibrationRecord c = Calibration(r);
    char line[80];
    std::snprintf(line, sizeof line, "%u,%g,%g,%g,%g,%g\n", c.channel, c.c1, c.c2, c.c3, c.c4, c.c5);
    text += line;
  }
  return text;
}

// One light-curve row as the sent samples make it: a row closes at the end
// of the sweep in which the first channel has its kMark-th sample, so every
// value is the mean of the same sweeps.
struct ExpectedRow {
  std::array<float, 3> sums{};
  std::array<std::int32_t, 3> counts{};
};

std::vector<ExpectedRow> RowsFromSentSamples(const fs::path& record) {
  std::vector<ExpectedRow> rows;
  ExpectedRow open;
  std::ifstream in(record);
  unsigned long long sweep;
  int position;
  unsigned value;
  while (in >> sweep >> position >> value) {
    for (int k = 0; k < 3; ++k) {
      if (kPositions[k] != position) continue;
      open.sums[static_cast<std::size_t>(k)] += static_cast<float>(value);
      ++open.counts[static_cast<std::size_t>(k)];
    }
    if (position == kChannels - 1 && open.counts[0] >= kMark) {
      rows.push_back(open);
      open = {};
    }
  }
  return rows;
}

// The value columns of a light-curve row as the file shows them.
std::string ValueColumns(const std::array<float, 3>& values) {
  char text[128];
  std::snprintf(text, sizeof text,
                "%9.3f,%9.3f,%9.3f,    0.000,    0.000,    0.000,    0.000,    0.000,    0.000,    0.000", values[0],
                values[1], values[2]);
  return text;
}

// The receiver's text lines in the simulator's record, in the order sent,
// without the prompts that came before them.
std::vector<std::string> SentTextLines(const fs::path& record) {
  std::string joined;
  for (const std::string& line : Lines(record)) {
    EXPECT_FALSE(line.starts_with("TX dropped")) << line;
    if (line.starts_with("TX ") && !line.starts_with("TX sweep")) joined += line.substr(3);
  }
  std::vector<std::string> texts;
  for (std::size_t start = 0, end; (end = joined.find("\\r\\n", start)) != std::string::npos; start = end + 4) {
    const std::size_t text = std::min(joined.find_first_not_of(']', start), end);
    texts.push_back(joined.substr(text, end - text));
  }
  return texts;
}

class DataProductsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    folder_.write("mervane.cfg", StationFile(device_, '3'));
    folder_.write("FRQ00003.CFG", ProgramFile());
    folder_.write("CAL00003.prn", CalibrationFile());
  }

  void TearDown() override { finish(); }

  // Closes the station, then ends the simulator, whose record files are complete from then on.
  void finish() {
    if (form_) form_->close();
    test_.destroy();
    station_ = nullptr;
    form_.reset();
    if (simulator_) {
      EXPECT_EQ(simulator_->stop(), 0);
    }
    simulator_.reset();
    EXPECT_TRUE(boxes_.empty());
  }

  // Starts the simulator and the station, and waits for the program to be loaded.
  void startStation(const std::vector<std::string>& simulatorOptions) {
    std::vector<std::string> arguments = {"--link", device_.string(), "--seed", "5"};
    arguments.insert(arguments.end(), simulatorOptions.begin(), simulatorOptions.end());
    simulator_ = std::make_unique<ChildProcess>(MERVANE_RXSIM, arguments);
    ASSERT_FALSE(simulator_->readLine().empty());

    gui_.setWake([this] {
      QMetaObject::invokeMethod(
          qApp, [this] { gui_.drain(); }, Qt::QueuedConnection);
    });
    form_ = std::make_unique<MainForm>();
    form_->setMessagePresenter([this](const std::string& text, const std::string&) { boxes_.push_back(text); });
    station_ = &test_.withWindow(*form_)
            .withTimers(form_->timerDriver())
            .withClock(clock_)
            .withSleeps(TestStation::Sleeps::Waited)
            .build();
    form_->setHandlers(station_);
    station_->Construct();
    form_->createSecondaryWindows(*station_);
    form_->show();
    // Both loads of the start-up (construction and first tick) are done.
    ASSERT_TRUE(PumpUntil(
        [this] {
          return station_->programLoadCount() >= 2 && station_->status().programLoaded &&
                 station_->isProgramLoaderIdle();
        },
        20s));
    ASSERT_TRUE(station_->status().calibrationLine.starts_with("Filename calibration file: CAL"))
        << station_->status().calibrationLine;
    form_->findChild<QRadioButton*>("RadioButton2")->click();
  }

  QPushButton* button(const char* name) const { return form_->findChild<QPushButton*>(name); }

  fs::path lightcurveFile(const char* kind) const {
    for (const auto& entry : fs::directory_iterator(folder_.path() / "lc")) {
      if (entry.path().filename().string().find(kind) != std::string::npos) return entry.path();
    }
    return {};
  }

  TestStation test_;
  TempFolder& folder_ = test_.folder;
  const fs::path device_ = folder_.path() / "rx";
  StationQueue& gui_ = test_.gui;
  SystemClock clock_;
  std::unique_ptr<ChildProcess> simulator_;
  std::unique_ptr<MainForm> form_;
  Station* station_ = nullptr;  // built by startStation()
  std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(DataProductsEndToEnd, LightcurveRowsAreTheMeansOfTheSentSamplesThenTheirFlux) {
  const fs::path samples = folder_.path() / "samples.txt";
  startStation({"--record-samples", samples.string()});
  button("StartButton")->click();
  ASSERT_TRUE(PumpUntil([this] { return station_->measurementState() == MeasurementState::Measuring; }, 5s));
  ASSERT_TRUE(
      PumpUntil([this] { return fs::exists(lightcurveFile("ADU")) && Lines(lightcurveFile("ADU")).size() >= 4; }, 15s));

  // Receiver calibration: the configuration read every few seconds takes the
  // mode, and the next rows go into the flux file.
  folder_.write("mervane.cfg", StationFile(device_, '2'));
  ASSERT_TRUE(
      PumpUntil([this] { return fs::exists(lightcurveFile("SFU")) && Lines(lightcurveFile("SFU")).size() >= 4; }, 15s));
  button("StopButton")->click();
  ASSERT_TRUE(PumpUntil([this] { return station_->measurementState() == MeasurementState::Enabled; }, 5s));
  finish();

  const std::vector<std::string> adu = Lines(lightcurveFile("ADU"));
  const std::vector<std::string> sfu = Lines(lightcurveFile("SFU"));
  const std::string header =
      "Time_UT,100.000MHz,250.500MHz,600.250MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz,"
      " 0.000MHz,SW-version 1.25, Mervane,pwm=88";
  EXPECT_EQ(adu.front(), header);
  EXPECT_EQ(sfu.front(), header);
  EXPECT_TRUE(lightcurveFile("ADU").filename().string().ends_with("_ADU_PRODUCTS.txt"));

  const std::vector<ExpectedRow> expected = RowsFromSentSamples(samples);
  const std::size_t aduRows = adu.size() - 1, sfuRows = sfu.size() - 1;
  ASSERT_GE(expected.size(), aduRows + sfuRows);
  for (std::size_t i = 0; i < aduRows + sfuRows; ++i) {
    const ExpectedRow& row = expected[i];
    std::array<float, 3> values{};
    for (std::size_t k = 0; k < 3; ++k) {
      const int r = kChannels - 1 - kPositions[k];
      values[k] = i < aduRows ? row.sums[k] / static_cast<float>(row.counts[k])
                              : LightcurveFlux(row.sums[k], row.counts[k], 4, Calibration(r), kMark);
    }
    const std::string& line = i < aduRows ? adu[i + 1] : sfu[i - aduRows + 1];
    ASSERT_GT(line.size(), 9u);
    EXPECT_EQ(line.substr(9), ValueColumns(values)) << (i < aduRows ? "ADU" : "SFU") << " row " << i;
  }
}

TEST_F(DataProductsEndToEnd, AnOverviewFromTheButtonWritesEveryStepTheReceiverReported) {
  const fs::path record = folder_.path() / "record.txt";
  startStation({"--overview-seconds", "6", "--record", record.string()});
  QPushButton* overview = button("Overview");
  ASSERT_TRUE(overview->isEnabled());
  overview->click();
  EXPECT_FALSE(overview->isEnabled());
  ASSERT_TRUE(station_->isOverviewRunning());
  ASSERT_TRUE(PumpUntil([this] { return !station_->isOverviewRunning(); }, 60s))
      << "rows: " << station_->status().overviewRows;
  EXPECT_TRUE(overview->isEnabled());
  EXPECT_TRUE(button("StartButton")->isEnabled());
  finish();

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_.path() / "ovs")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].extension(), ".csv");
  EXPECT_EQ(files[1].extension(), ".prn");
  const std::vector<std::string> csv = Lines(files[0]);
  EXPECT_EQ(Lines(files[1]), csv) << "both files hold the same lines";

  // The receiver reports "$CRX:%7.3f,%d"; a plausible step is written as "%7.3f;%u".
  std::vector<std::string> steps;
  for (const std::string& text : SentTextLines(record)) {
    if (!text.starts_with("$CRX:") || text.find(',') == std::string::npos) continue;
    const OverviewStep step = ReadOverviewStep(text);
    if (!IsPlausibleStep(step)) continue;
    std::string row = text.substr(5);
    row[row.find(',')] = ';';
    steps.push_back(row);
  }
  ASSERT_EQ(steps.size(), 13200u) << "the simulator's whole sweep lies in the window";
  ASSERT_EQ(csv.size(), steps.size() + 1);
  EXPECT_EQ(csv.front(), "Frequency[MHz];Amplitude RX1[mV] at pwm=88;SW-version 1.25, Mervane");
  EXPECT_TRUE(std::equal(steps.begin(), steps.end(), csv.begin() + 1));
  EXPECT_EQ(csv.back(), steps.back());
  EXPECT_TRUE(csv.back().starts_with("870.000;"));
}
