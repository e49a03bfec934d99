// The three live plots drawn from known samples, read back pixel by pixel
// from the windows' images: spectrogram cells, backgrounds and colour scale;
// spectrum bars in digits and dB; the light curve's range and channel pick.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/format_text.h"
#include "gui/lightcurve_window.h"
#include "gui/spectrogram_window.h"
#include "gui/spectrum_window.h"
#include "qt_test_application.h"
#include "gui/plot_scales.h"
#include "support/station_driver.h"
#include "support/station_fixture.h"

namespace {

const QRect kMainFrame(100, 50, 350, 470);
const QColor kNavy(0, 0, 128);

QColor pixel(const PlotWindow& window, int x, int y) { return window.image().pixelColor(x, y); }
QColor color(Rgb c) { return QColor(c.red, c.green, c.blue); }

class PlotWindowTest : public StationFixture {
 protected:
  // Files of 10 s, for the samples a test sends through the decoder.
  void SetUp() override {
    testApplication();
    writeStationFile(std::string(kStationFile) + "[filetime]=10\n");
    Station& s = makeStation();
    StationDriver(s).ReadStationConfig(true);
  }
  // The samples a test stores by hand; the station's own live view takes
  // what goes through the decoder.
  LiveView& samples() {
    if (samples_.recentDisplayBytes().empty()) samples_.Allocate();
    return samples_;
  }
  bool load(const std::string& programText) { return LoadProgram(station(), gui_, folder_, programText); }
  // Hands `bytes` to the decoder as the serial thread and the main cycle would.
  void receive(std::string_view bytes) {
    ASSERT_EQ(StationDriver(station()).ReceiveBytes(bytes), bytes.size());
    StationDriver(station()).DecodeReceiveRing();
  }

 private:
  LiveView samples_;
};

// --- spectrogram ---------------------------------------------------------

// 100 channels in a 1200 x 600 client area: plot (30, 30) .. (1045, 550),
// 200 columns of 5.075 pixels, rows of 5.2 pixels.
class SpectrogramTest : public PlotWindowTest {
 protected:
  static constexpr int S = 100;
  static constexpr int kLeft = 30, kTop = 30, kRight = 1045, kBottom = 550;

  void SetUp() override {
    PlotWindowTest::SetUp();
    ASSERT_TRUE(load(ProgramText(S, 4)));
    drawFrom(samples());
  }
  // A fresh window on `live`.
  void drawFrom(const LiveView& live) {
    window = std::make_unique<SpectrogramWindow>(station(), live, kMainFrame, QRect(460, 50, 450, 252));
    window->resize(1200, 600);
  }

  // Stores the next `count` samples as the decoder does, sample n (counted
  // from the first one recorded) being the value of sweep n / S, channel n % S.
  void record(int count, int (*value)(int sweep, int channel)) {
    for (int end = recorded + count; recorded < end; ++recorded) {
      samples().StoreSample(0, static_cast<std::uint8_t>(value(recorded / S, recorded % S)), recorded % S, false);
    }
  }

  int recorded = 0;

  // The middle of the cell of column c, row s.
  static QPoint inCell(int c, int s) {
    const float dx = float(kRight - kLeft) / (20000 / S);
    const float dy = float(kBottom - kTop) / S;
    return {int(kLeft + c * dx + dx / 2), int(kBottom - s * dy - dy / 2)};
  }
  QColor cell(int c, int s) const { return window->image().pixelColor(inCell(c, s)); }

  void click(const char* mode) { window->findChild<QAbstractButton*>(mode)->click(); }

  std::unique_ptr<SpectrogramWindow> window;
};

int sweepPlusTwiceChannel(int sweep, int channel) { return (sweep + 2 * channel) % 256; }

TEST_F(SpectrogramTest, CellsShowTheirValuesWithTheNewestSweepInTheLastColumn) {
  // 200 full sweeps and the first sample of the next: the decoder's refresh point.
  record(20000 + 1, sweepPlusTwiceChannel);
  window->RedrawPlot();

  for (int s : {0, 1, 37, 99}) {
    SCOPED_TRACE(s);
    // The last column holds sweep 199, the newest complete sweep, up to the right edge.
    EXPECT_EQ(cell(199, s), color(ValueToColor((199 + 2 * s) % 256 / 255.0f)));
    EXPECT_EQ(pixel(*window, kRight - 2, inCell(199, s).y()), cell(199, s));
    EXPECT_EQ(cell(120, s), color(ValueToColor((120 + 2 * s) % 256 / 255.0f)));
  }
  EXPECT_EQ(pixel(*window, kRight + 1, inCell(199, 50).y() + 2), QColor(Qt::white));  // beside the tick
  // Column 0: what is left of the oldest sweep; its first sample was overwritten by the
  // newest one (sweep 200, position 0), which waits for the rest of its sweep.
  EXPECT_EQ(cell(0, 0), kNavy);
  EXPECT_EQ(cell(0, 1), color(ValueToColor(2 / 255.0f)));
  // The high level itself is red like the top of the scale, the low level magenta.
  EXPECT_EQ(cell(57, 99), QColor(255, 0, 0));    // 57 + 198 = 255
  EXPECT_EQ(cell(58, 99), QColor(255, 0, 255));  // 256 wraps to 0
}

// A long run at the line rate's 240 channels (20000 is not a multiple of
// them) replayed through the decoder: the ring wraps many times, and every
// cell still shows the value of its own channel.
TEST_F(SpectrogramTest, LongRunThroughTheDecoderKeepsEveryChannelInItsRow) {
  constexpr int kChannels = 240;
  Station& s = station();
  ASSERT_TRUE(load(ProgramText(kChannels, 4)));
  ASSERT_TRUE(StartMeasuring(s));
  drawFrom(s.liveView());
  const auto byteOf = [](int channel) { return (2 * channel + 7) % 256; };
  std::string sweep;
  for (int k = 0; k < kChannels; ++k) sweep += FormatText("%04X", unsigned(4 * byteOf(k)));
  receive("\x02");
  for (int n = 0; n < 1000; ++n) receive(sweep);  // 240000 samples: twelve times round the ring
  receive(sweep.substr(0, 4));                     // the first sample of the next sweep
  window->RedrawPlot();

  const auto area = window->plotArea();
  const int columns = 20000 / kChannels;
  const float dx = float(area.right - area.left) / columns;
  const float dy = float(area.bottom - area.top) / kChannels;
  for (int c = 0; c < columns; ++c) {
    for (int k = 0; k < kChannels; ++k) {
      const QPoint middle(int(area.left + (c + 0.5f) * dx), int(area.bottom - (k + 0.5f) * dy));
      ASSERT_EQ(window->image().pixelColor(middle), color(ValueToColor(byteOf(k) / 255.0f)))
          << "column " << c << ", channel " << k;
    }
  }
}

TEST_F(SpectrogramTest, EmptyRingIsMagentaInOriginalAndTheBackgroundColourInSmooth) {
  window->RedrawPlot();
  EXPECT_EQ(cell(10, 10), QColor(255, 0, 255));
  EXPECT_EQ(cell(199, 99), QColor(255, 0, 255));

  click("Smooth");
  window->RedrawPlot();
  EXPECT_EQ(window->lowLevel, 105);
  EXPECT_EQ(window->highLevel, 180);
  EXPECT_EQ(cell(10, 10), QColor(0, 118, 255));  // x = 22 / 75
  EXPECT_EQ(cell(199, 99), QColor(0, 118, 255));
}

TEST_F(SpectrogramTest, SmoothBackgroundFollowsTheValuesOverTwoRedraws) {
  record(20000 + 1, [](int, int) { return 110; });
  click("Smooth");
  window->RedrawPlot();
  // The first column met a background of 0: 110 + 127 - 10 lies above the high level.
  EXPECT_EQ(cell(0, 5), QColor(255, 0, 0));
  window->RedrawPlot();
  // Settled on the values: each shows about as its background, x = 22 / 75.
  // The running mean settles a hair below 110 in single precision, so green may read one more.
  for (int c : {0, 100, 199}) {
    const QColor settled = cell(c, 5);
    EXPECT_EQ(settled.red(), 0);
    EXPECT_NEAR(settled.green(), 118, 1);
    EXPECT_EQ(settled.blue(), 255);
  }
}

TEST_F(SpectrogramTest, FixedBackgroundIsTakenOnceFromTheFirstColumn) {
  record(20000 + 1, [](int, int channel) { return 60 + channel; });
  click("Fixed");
  window->RedrawPlot();
  EXPECT_TRUE(window->backgroundCaptured);
  EXPECT_EQ(cell(150, 40), QColor(0, 118, 255));  // every value equals its background

  // Thirty digits more everywhere: the frozen background shows the rise.
  record(20000, [](int, int channel) { return 90 + channel; });
  window->RedrawPlot();
  EXPECT_EQ(cell(150, 40), color(ValueToColor(52.0f / 75.0f)));
  EXPECT_EQ(cell(150, 40), QColor(119, 255, 0));

  click("Original");
  window->RedrawPlot();
  EXPECT_FALSE(window->backgroundCaptured);
}

TEST_F(SpectrogramTest, LevelsStaySixApartAndTheColourStripSpansTheScale) {
  window->resize(484, 384);  // the design size the controls were arranged for
  auto* low = window->findChild<QScrollBar*>("ScrollBar1");
  auto* high = window->findChild<QScrollBar*>("ScrollBar2");
  const struct {
    int low, high, expectedLow, expectedHigh;
  } cases[] = {{200, 180, 187, 193}, {0, 3, 0, 6}, {252, 255, 249, 255}, {100, 106, 100, 106}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.low);
    low->setValue(c.low);
    high->setValue(c.high);
    window->RedrawPlot();
    EXPECT_EQ(window->lowLevel, c.expectedLow);
    EXPECT_EQ(window->highLevel, c.expectedHigh);
  }
  // Strip between the bars, from the low bar's top: magenta at the top, red at the bottom.
  const int x0 = high->x() - 13;
  EXPECT_EQ(x0, 484 - 25 - 57 + 40 - 13);
  EXPECT_EQ(pixel(*window, x0, low->y()), color(ValueToColor(1.0f / 160)));
  EXPECT_EQ(pixel(*window, x0 + 9, low->y() - 1), QColor(255, 0, 255));
  EXPECT_EQ(pixel(*window, x0 + 10, low->y() - 1), QColor(Qt::white));
  EXPECT_EQ(pixel(*window, x0, low->y() + 159), QColor(255, 0, 0));
}

TEST_F(SpectrogramTest, SurvivesAPlotAreaWithoutWidthAndAChannelCountBeyondTheTable) {
  window->resize(150, 60);
  window->RedrawPlot();
  EXPECT_EQ(pixel(*window, 5, 40), QColor(Qt::white));
  window->resize(1200, 600);
  // A program holds at most as many channels as the frequency table: the
  // largest is drawn, its empty ring magenta, within the plot.
  ASSERT_TRUE(load(ProgramText(FrequencyProgram::kMaxChannels, 4)));
  ASSERT_EQ(station().program().channelsPerSweep, int(station().program().channelFrequency.size()));
  window->RedrawPlot();
  EXPECT_EQ(cell(10, 10), QColor(255, 0, 255));
  EXPECT_EQ(pixel(*window, kRight + 1, inCell(199, 50).y() + 2), QColor(Qt::white));
}

// --- spectrum ------------------------------------------------------------

// Design size 450 x 252: plot (40, 25) .. (430, 202); 8 channels, bars 48.75 apart.
class SpectrumTest : public PlotWindowTest {
 protected:
  static constexpr int kTop = 25, kBottom = 202;

  void SetUp() override {
    PlotWindowTest::SetUp();
    ASSERT_TRUE(load(ProgramText(8, 4)));
    window = std::make_unique<SpectrumWindow>(station(), samples(), kMainFrame);
  }

  // Stores one sample as the decoder does.
  void recordSample(int value, int position) {
    samples().StoreSample(value, static_cast<std::uint8_t>(value / 4), position, false);
  }
  // The first `count` samples of a sweep of `values` (all of them by default).
  void recordSweepStart(const std::vector<int>& values, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) recordSample(values[k], static_cast<int>(k));
  }
  // One sweep of `values`, followed by the next sweep's first sample: the
  // decoder's refresh point.
  void recordSweep(const std::vector<int>& values) {
    recordSweepStart(values, values.size());
    recordSample(0, 0);
  }

  static int centre(int bar) { return int(40 + 24.375f + 48.75f * bar); }
  // The first row of the bar at column `x` (its top), kBottom + 1 when none is drawn.
  int barTopAt(int x, const QColor& color) const {
    int y = kBottom;
    while (y >= 0 && pixel(*window, x, y) == color && pixel(*window, x - 1, y) == color) --y;
    return y + 1;
  }
  int barTop(int bar, const QColor& color) const { return barTopAt(centre(bar), color); }
  // Where a digit bar of `value` begins: 177 pixels for 1024 digits.
  static int digitBarTop(int value) { return int(float(kBottom) - float(value) * (177.0f / 1024.0f)) + 1; }

  std::unique_ptr<SpectrumWindow> window;
};

const QColor kYellow(255, 255, 0);
const QColor kLime(0, 255, 0);

TEST_F(SpectrumTest, DigitBarsStandOnTheBottomEdgeTwoPixelsWideAndAreCutAtTheTop) {
  recordSweep({512, 0, 1100, 128, 1024, 64, 512, 512});
  window->RedrawPlot();
  // 177 pixels for 1024 digits: 512 reaches row 113.5, cut to 113; the bar starts below it.
  EXPECT_EQ(barTop(0, kYellow), 114);
  EXPECT_EQ(pixel(*window, centre(0) - 2, 150), kNavy);
  EXPECT_EQ(pixel(*window, centre(0) + 1, 150), kNavy);
  EXPECT_EQ(pixel(*window, centre(0), kBottom), kYellow);  // on the edge
  EXPECT_EQ(barTop(1, kYellow), kBottom + 1);              // 0: nothing visible
  EXPECT_EQ(pixel(*window, centre(1), kBottom - 1), kNavy);
  EXPECT_EQ(barTop(2, kYellow), kTop + 1);  // 1100 digits, above the axis top: cut
  EXPECT_EQ(barTop(4, kYellow), kTop + 1);  // exactly the axis top
  EXPECT_FALSE(window->referenceCaptured);
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kYellow), 114) << "a redraw leaves the rings as they were";
}

// The line rate's 240 channels (neither ring's length is a multiple of
// them) through the decoder, many times round the rings: every bar stands
// at its own channel's frequency.
TEST_F(SpectrumTest, BarsStandAtTheirChannelsAtTwoHundredFortyChannels) {
  constexpr int kChannels = 240;
  ASSERT_TRUE(load(ProgramText(kChannels, 4)));
  ASSERT_TRUE(StartMeasuring(station()));
  window = std::make_unique<SpectrumWindow>(station(), station().liveView(), kMainFrame);
  window->resize(1260, 252);  // 5 pixels per bar
  const auto valueOf = [](int channel) { return 4 * channel + 3; };
  std::string sweep;
  for (int k = 0; k < kChannels; ++k) sweep += FormatText("%04X", unsigned(valueOf(k)));
  receive("\x02");
  for (int n = 0; n < 100; ++n) receive(sweep);  // 24000 samples
  receive(sweep.substr(0, 4));                    // the first sample of the next sweep
  window->RedrawPlot();

  const auto area = window->plotArea();
  ASSERT_EQ(area.top, kTop);
  ASSERT_EQ(area.bottom, kBottom);
  const double pitch = double(area.right - area.left) / kChannels;
  for (int k = 0; k < kChannels; ++k) {
    ASSERT_EQ(barTopAt(int(area.left + (k + 0.5) * pitch), kYellow), digitBarTop(valueOf(k))) << "channel " << k;
  }
}

TEST_F(SpectrumTest, ASweepBrokenOffLeavesEveryBarAtItsChannel) {
  const std::vector<int> first{100, 200, 300, 400, 500, 600, 700, 800};
  const std::vector<int> broken{900, 900, 900, 900, 900, 900, 900, 900};
  const std::vector<int> newest{800, 700, 600, 500, 400, 300, 200, 100};
  struct Case {
    const char* what;
    std::function<void()> record;
    const std::vector<int>& expected;
  };
  const Case cases[] = {
      {"a complete sweep after the broken one",
       [&] {
         recordSweepStart(first, 8);
         recordSweepStart(broken, 5);  // the measurement restarted after five channels
         recordSweep(newest);
       },
       newest},
      {"the broken sweep the newest",
       [&] {
         recordSweepStart(newest, 8);
         recordSweepStart(broken, 3);
         recordSweepStart(first, 8);
         recordSweepStart(broken, 5);  // broken off after five channels, then the stream paused
       },
       first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.record();
    window->RedrawPlot();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(barTop(k, kYellow), digitBarTop(c.expected[static_cast<std::size_t>(k)])) << k;
  }
}

TEST_F(SpectrumTest, DbModeTakesAReferenceThenShowsBarsRelativeToIt) {
  window->findChild<QAbstractButton*>("RadioButton1")->click();  // "dB"
  recordSweep({300, 300, 300, 300, 300, 300, 300, 300});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kLime), kBottom + 1) << "the first redraw draws no bars";
  EXPECT_TRUE(window->referenceCaptured);

  // 104 digits over the reference: 10.0 dB, 16.0 dB above the bottom edge (-6 dB) at 3.6875 px/dB.
  recordSweep({404, 300, 5000, 0, 300, 300, 300, 300});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kLime), 144);
  EXPECT_EQ(barTop(1, kLime), int(kBottom - 6 * 3.6875f) + 1);  // equal to the reference: the 0 dB division
  EXPECT_EQ(barTop(2, kLime), kTop + 1);
  EXPECT_EQ(barTop(3, kLime), kBottom + 1);  // far below -6 dB: cut at the bottom, nothing visible
}

TEST_F(SpectrumTest, DbThenDigitsBeforeARedrawDrawsNoBarsAndTakesNoReference) {
  window->findChild<QAbstractButton*>("RadioButton1")->click();
  window->findChild<QAbstractButton*>("RadioButton2")->click();
  recordSweep({512, 512, 512, 512, 512, 512, 512, 512});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kYellow), kBottom + 1);
  EXPECT_FALSE(window->referenceCaptured);
  recordSweep({512, 512, 512, 512, 512, 512, 512, 512});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kYellow), 114);
}

TEST_F(SpectrumTest, SurvivesAZeroDbScaleAndMoreChannelsThanTheReferenceHolds) {
  writeStationFile(std::string(kStationFile) + "[filetime]=10\n[db_scale]=0\n");
  StationDriver(station()).ReadStationConfig(false);
  window->findChild<QAbstractButton*>("RadioButton1")->click();
  recordSweep({300, 300, 300, 300, 300, 300, 300, 300});
  window->RedrawPlot();
  recordSweep({310, 300, 300, 300, 300, 300, 300, 300});
  window->RedrawPlot();
  EXPECT_LT(barTop(0, kLime), barTop(1, kLime));  // 1 dB per division instead

  // The most channels a program holds, one more than the reference: a whole
  // sweep of them is drawn without indexing past the reference.
  ASSERT_TRUE(load(ProgramText(FrequencyProgram::kMaxChannels, 4)));
  ASSERT_GT(FrequencyProgram::kMaxChannels, SpectrumWindow::kReferenceLength);
  recordSweep(std::vector<int>(FrequencyProgram::kMaxChannels, 300));
  window->RedrawPlot();
  window->RedrawPlot();
  EXPECT_TRUE(window->referenceCaptured);
}

// Choosing Digits drops the reference; choosing dB again takes a new one
// from the next redraw's sweep, which later sweeps are then shown against.
TEST_F(SpectrumTest, DbChosenAgainTakesANewReference) {
  const int zeroDb = int(kBottom - 6 * 3.6875f) + 1;  // the 0 dB division
  window->findChild<QAbstractButton*>("RadioButton1")->click();
  recordSweep({300, 300, 300, 300, 300, 300, 300, 300});
  window->RedrawPlot();
  window->findChild<QAbstractButton*>("RadioButton2")->click();
  recordSweep({512, 512, 512, 512, 512, 512, 512, 512});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kYellow), 114);
  EXPECT_FALSE(window->referenceCaptured);

  window->findChild<QAbstractButton*>("RadioButton1")->click();
  recordSweep({512, 512, 512, 512, 512, 512, 512, 512});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kLime), kBottom + 1) << "the redraw that takes the reference draws no bars";
  recordSweep({512, 460, 616, 512, 512, 512, 512, 512});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kLime), zeroDb) << "equal to the new reference";
  EXPECT_EQ(barTop(1, kLime), int(kBottom - 3.6875f) + 1) << "52 digits under it: -5 dB";
  EXPECT_EQ(barTop(2, kLime), 144) << "104 digits over it: 10 dB";
  recordSweep({512, 512, 512, 512, 512, 512, 512, 512});
  window->RedrawPlot();
  EXPECT_EQ(barTop(0, kLime), zeroDb) << "the reference is kept while dB stays chosen";
}

// After a redraw the unit buttons sit in the bottom margin, whatever height
// the window was given, shown or hidden; the title names the program and the
// station's title comment.
TEST_F(SpectrumTest, UnitButtonsFollowTheBottomEdgeAndTheTitleNamesTheProgram) {
  const struct {
    const char* what;
    bool shown;
    int height;
  } cases[] = {{"design size", false, 252}, {"resized while hidden", false, 400}, {"resized while shown", true, 280}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window = std::make_unique<SpectrumWindow>(station(), samples(), kMainFrame);
    if (c.shown) window->show();
    window->resize(450, c.height);
    ASSERT_EQ(window->height(), c.height);
    window->RedrawPlot();
    for (const char* unit : {"RadioButton1", "RadioButton2"}) {
      EXPECT_EQ(window->findChild<QWidget*>(unit)->y(), c.height - 19) << unit;
    }
    EXPECT_EQ(window->windowTitle().toStdString(), "XY  FRQ00001.CFG, UNIT");
  }
}

// What a shown window and its controls paint: the region of every paint
// event each of them gets.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget& window) {
    window.installEventFilter(this);
    for (QWidget* control : window.findChildren<QWidget*>()) control->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted[watched] += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  std::map<QObject*, QRegion> painted;
};

// The smallest rectangle holding every pixel in which two pictures differ.
QRect Differing(const QImage& a, const QImage& b) {
  QRect differing;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) differing |= QRect(x, y, 1, 1);
    }
  }
  return differing;
}

TEST_F(SpectrumTest, ARedrawOfAShownWindowRepaintsOnlyThePixelsThatChanged) {
  window->show();
  recordSweep({512, 0, 512, 512, 512, 64, 512, 512});
  window->RedrawPlot();
  QApplication::processEvents();
  const QImage before = window->image().copy();

  PaintRecorder recorder(*window);
  recordSweep({512, 0, 512, 256, 512, 64, 512, 512});  // only bar 3 is lower
  window->RedrawPlot();
  QApplication::processEvents();
  // The pixels bar 3 left (two columns in the plot area); neither the
  // radio buttons nor the rest of the window are painted again.
  const QRect barCut = Differing(before, window->image());
  ASSERT_FALSE(barCut.isEmpty());
  EXPECT_EQ(barCut.width(), 2);
  EXPECT_GT(barCut.top(), window->plotArea().top);
  EXPECT_LT(barCut.bottom(), window->plotArea().bottom);
  EXPECT_EQ(recorder.painted, (std::map<QObject*, QRegion>{{window.get(), QRegion(barCut)}}));

  // The same sweep again changes no pixel: nothing is painted.
  recorder.painted.clear();
  recordSweep({512, 0, 512, 256, 512, 64, 512, 512});
  window->RedrawPlot();
  QApplication::processEvents();
  EXPECT_TRUE(recorder.painted.empty());
  EXPECT_EQ(window->redrawCount(), 3);
}

// --- light curve ---------------------------------------------------------

// 600 x 300 (wide enough for the axis name and heading on one line): plot (30, 25) .. (580, 250).
class LightcurveTest : public PlotWindowTest {
 protected:
  void SetUp() override {
    PlotWindowTest::SetUp();
    ASSERT_TRUE(load(ProgramText(4, 4, [](int k) { return 45.0 + 10.0 * (k - 1); })));
    station().RequestTestpointChannel(1);
    drawFrom(samples());
  }
  // A fresh window on `live`.
  void drawFrom(const LiveView& live) {
    window = std::make_unique<LightcurveWindow>(station(), live, kMainFrame);
    window->resize(600, 300);
  }

  void recordTestpoint(int count, int value) {
    for (int n = 0; n < count; ++n) samples().StoreSample(value, 0, 1, true);
  }

  std::unique_ptr<LightcurveWindow> window;
};

TEST_F(LightcurveTest, FlatValuesAreWidenedToAFlatLineInTheMiddle) {
  recordTestpoint(1003, 500);
  window->RedrawPlot();
  // 372 .. 628 over 225 pixels: 500 lies at row 250 - 112.5.
  for (int x : {40, 150, 300}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixel(*window, x, 137), kYellow);
    EXPECT_EQ(pixel(*window, x, 136), kNavy);
    EXPECT_EQ(pixel(*window, x, 138), kNavy);
  }
  EXPECT_EQ(window->windowTitle().toStdString(), "Yt  f=55.000MHz, I=500Digit, UNIT");
}

TEST_F(LightcurveTest, UnwrittenValuesLeaveGapsAndTheCurveFollowsANewRange) {
  recordTestpoint(500, 500);
  recordTestpoint(500, 757);
  window->RedrawPlot();
  // 501 .. 757: the 500s lie below the bottom edge and draw nothing; 757 runs along the top.
  EXPECT_EQ(pixel(*window, 100, 249), kNavy);
  EXPECT_EQ(pixel(*window, 450, 25), kYellow);
}

TEST_F(LightcurveTest, ChannelPickedFromTheListIsWhatTheDecoderRecords) {
  drawFrom(station().liveView());
  window->RedrawPlot();
  QListWidget* list = window->channelList();
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(0)->text(), "[0001]=  45.000MHz");
  list->setCurrentRow(2);
  window->RedrawPlot();
  EXPECT_EQ(list->currentRow(), 2) << "the list is filled once per program load";
  EXPECT_TRUE(list->isHidden());

  window->show();
  window->openChannelList();
  EXPECT_TRUE(list->isVisible());
  list->setCurrentRow(3);
  emit list->itemClicked(list->item(3));
  EXPECT_TRUE(list->isHidden());
  EXPECT_EQ(station().operating().testpointChannel(), 3);

  // A sweep through the decoder: only channel 3's value reaches the Yt ring.
  Station& s = station();
  ASSERT_TRUE(StartMeasuring(s));
  receive("\x02" "0100" "0101" "0102" "0103");
  EXPECT_EQ(s.liveView().testpointWrite(), 1);
  EXPECT_EQ(s.liveView().testpointValues()[0], 0x103);
  window->RedrawPlot();
  EXPECT_EQ(window->windowTitle().toStdString(), "Yt  f=75.000MHz, I=259Digit, UNIT");
}

// No program loaded: the channel list is empty.
TEST_F(PlotWindowTest, EmptyLightcurveListClickKeepsTheChannel) {
  const auto window = std::make_unique<LightcurveWindow>(station(), station().liveView(), kMainFrame);
  window->RedrawPlot();
  QListWidget* list = window->channelList();
  list->show();
  emit list->itemClicked(nullptr);
  EXPECT_TRUE(list->isHidden());
  EXPECT_EQ(station().operating().testpointChannel(), 1);
}

// --- sizes ---------------------------------------------------------------

TEST_F(PlotWindowTest, WindowsAreLimitedToTheirShareOfTheScreen) {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  const LiveView& live = station().liveView();
  SpectrumWindow spectrum(station(), live, kMainFrame);
  SpectrogramWindow spectrogram(station(), live, kMainFrame, spectrum.frameGeometry());
  LightcurveWindow lightcurve(station(), live, kMainFrame);
  const struct {
    QWidget* window;
    QSize limit;
  } cases[] = {{&spectrum, {screen.width() / 2, screen.height() / 2}},
               {&spectrogram, {int(0.37 * screen.width()), int(0.6 * screen.height())}},
               {&lightcurve, {int(0.8 * screen.width()), int(0.8 * screen.height())}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window->objectName().toStdString());
    c.window->show();
    c.window->resize(screen * 2);
    EXPECT_EQ(c.window->size(), c.limit);
  }
  // The scroll bars follow the width, the colour strip between them.
  auto* low = spectrogram.findChild<QScrollBar*>("ScrollBar1");
  EXPECT_EQ(low->x(), spectrogram.width() - 25 - 57);
  EXPECT_EQ(spectrogram.findChild<QScrollBar*>("ScrollBar2")->x(), low->x() + 40);
}

}  // namespace
