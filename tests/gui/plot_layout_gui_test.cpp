// The texts of the three live plots, checked from the rectangles their
// layouts handed out: at the design size and enlarged, for programs of 1 to
// 500 channels, every text lies inside the window and clear of every other
// text and of the window's controls, controls show their whole caption, and
// no axis repeats a label.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "gui/lightcurve_window.h"
#include "gui/spectrogram_window.h"
#include "gui/spectrum_window.h"
#include "qt_test_application.h"
#include "support/station_driver.h"
#include "support/station_fixture.h"

namespace {

const QRect kMainFrame(100, 50, 350, 470);

enum class Kind { Spectrum, Spectrogram, Lightcurve };

struct LayoutCase {
  const char* name;
  Kind kind;
  QSize size;  // client size; empty for the design size
  int channels;

  friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }
};

std::string show(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class PlotLayoutTest : public StationFixture, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void SetUp() override {
    testApplication();
    writeStationFile();
    Station& s = makeStation();
    StationDriver(s).ReadStationConfig(true);
    const int channels = GetParam().channels;
    // 45 to 870 MHz, as a broadband program spreads them.
    const auto frequency = [channels](int k) { return channels > 1 ? 45.0 + 825.0 * (k - 1) / (channels - 1) : 211.0; };
    ASSERT_TRUE(LoadProgram(s, gui_, folder_, ProgramText(channels, 4, frequency)));
  }

  std::unique_ptr<PlotWindow> makeWindow(Kind kind) {
    switch (kind) {
      case Kind::Spectrum: return std::make_unique<SpectrumWindow>(station(), station().liveView(), kMainFrame);
      case Kind::Spectrogram:
        return std::make_unique<SpectrogramWindow>(station(), station().liveView(), kMainFrame, QRect(460, 50, 450, 252));
      case Kind::Lightcurve: break;
    }
    return std::make_unique<LightcurveWindow>(station(), station().liveView(), kMainFrame);
  }
};

TEST_P(PlotLayoutTest, TextsFitTheWindowAndStayApart) {
  std::unique_ptr<PlotWindow> window = makeWindow(GetParam().kind);
  if (!GetParam().size.isEmpty()) window->resize(GetParam().size);
  window->RedrawPlot();
  ASSERT_TRUE(window->layout().has_value());
  const PlotLayout& layout = *window->layout();
  const QRect client(QPoint(0, 0), window->size());
  const std::vector<PlotText>& texts = layout.texts();
  ASSERT_GE(texts.size(), 4u) << "titles and at least a label per axis";

  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].text.toStdString());
    EXPECT_TRUE(client.contains(texts[i].rect)) << show(texts[i].rect);
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(texts[i].rect.intersects(texts[j].rect))
          << show(texts[i].rect) << " meets " << texts[j].text.toStdString() << " " << show(texts[j].rect);
    }
    for (const QRect& control : layout.obstacles()) {
      EXPECT_FALSE(texts[i].rect.intersects(control)) << show(texts[i].rect) << " covers a control at " << show(control);
    }
  }
  // A row of labels (the horizontal axis) never names two ticks alike.
  std::map<int, std::set<QString>> rows;
  for (const PlotText& text : texts) {
    EXPECT_TRUE(rows[text.rect.top()].insert(text.text).second) << "repeated " << text.text.toStdString();
  }
  // Every control inside the window and wide enough for its caption.
  for (const QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->isHidden()) continue;
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(client.contains(control->geometry())) << show(control->geometry());
    if (qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLabel*>(control)) {
      EXPECT_GE(control->width(), control->sizeHint().width());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    DesignAndEnlarged, PlotLayoutTest,
    ::testing::Values(LayoutCase{"SpectrumDesign8", Kind::Spectrum, {}, 8},
                      LayoutCase{"SpectrumDesign200", Kind::Spectrum, {}, 200},
                      LayoutCase{"SpectrumDesign1", Kind::Spectrum, {}, 1},
                      LayoutCase{"SpectrumLarge500", Kind::Spectrum, {1100, 640}, 500},
                      LayoutCase{"SpectrogramDesign200", Kind::Spectrogram, {}, 200},
                      LayoutCase{"SpectrogramDesign500", Kind::Spectrogram, {}, 500},
                      LayoutCase{"SpectrogramDesign1", Kind::Spectrogram, {}, 1},
                      LayoutCase{"SpectrogramLarge120", Kind::Spectrogram, {900, 700}, 120},
                      LayoutCase{"LightcurveDesign", Kind::Lightcurve, {}, 200},
                      LayoutCase{"LightcurveLarge", Kind::Lightcurve, {1200, 700}, 200}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// One channel: 20000 sweeps in the ring, 5000 s at 4 sweeps per second,
// the newest at 0 on the right edge.
class OneChannelSpectrogram : public StationFixture {};

TEST_F(OneChannelSpectrogram, TimeAxisSpansTheWholeRingAndEndsAtZero) {
  testApplication();
  writeStationFile();
  Station& s = makeStation();
  StationDriver(s).ReadStationConfig(true);
  ASSERT_TRUE(LoadProgram(s, gui_, folder_, ProgramText(1, 4)));
  SpectrogramWindow window(s, s.liveView(), kMainFrame, QRect(460, 50, 450, 252));
  window.RedrawPlot();
  std::vector<double> times;
  const int labelsRow = window.height() - 50 + PlotLayout::kTickLength + 1;
  for (const PlotText& text : window.layout()->texts()) {
    if (text.rect.top() == labelsRow) times.push_back(text.text.toDouble());
  }
  ASSERT_GE(times.size(), 2u);
  EXPECT_EQ(times.back(), 0.0);
  EXPECT_GE(times.front(), -5000.0);
  EXPECT_LE(times.front(), -2000.0);
}

}  // namespace
