// The secondary windows: names, captions, placement relative to the main
// window, hidden at creation, the close box only hides; the info panel's lines.
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>
#include <memory>

#include "gui/info_panel.h"
#include "gui/lightcurve_window.h"
#include "gui/spectrogram_window.h"
#include "gui/spectrum_window.h"
#include "qt_test_application.h"
#include "support/test_station.h"

namespace {

// The main window's outer geometry the windows are placed against.
const QRect kMainFrame(100, 50, 350, 470);

// What the windows draw from; nothing here is drawn.
Station& station() {
  static TestStation test;
  if (!test.isBuilt()) test.buildReadingStationFile();
  return test.station();
}

struct WindowCase {
  const char* objectName;
  const char* caption;
  std::function<std::unique_ptr<QWidget>()> create;
  QPoint position;  // outer top-left on the screen
  QSize size;       // client size

  friend void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.objectName; }
};

class SecondaryWindows : public ::testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override { testApplication(); }
};

TEST_P(SecondaryWindows, AreNamedHiddenAndPlacedRelativeToTheMainWindow) {
  const WindowCase& c = GetParam();
  const std::unique_ptr<QWidget> window = c.create();
  EXPECT_EQ(window->objectName(), c.objectName);
  EXPECT_EQ(window->windowTitle(), c.caption);
  EXPECT_TRUE(window->isWindow());
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(window->frameGeometry().topLeft(), c.position);
  EXPECT_EQ(window->size(), c.size);
}

TEST_P(SecondaryWindows, CloseBoxHidesWithoutEndingTheProgram) {
  const std::unique_ptr<QWidget> window = GetParam().create();
  window->show();
  ASSERT_TRUE(window->isVisible());
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(window->isHidden());
  EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
  window->show();  // the main window's button brings it back
  EXPECT_TRUE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    AllWindows, SecondaryWindows,
    ::testing::Values(
        // right of the main window, tops aligned
        WindowCase{"Form1", "XY", [] { return std::make_unique<SpectrumWindow>(station(), station().liveView(), kMainFrame); },
                   {100 + 350 + 10, 50}, {450, 252}},
        // right of the main window, under a spectrum window at (460, 50), 450 x 252
        WindowCase{"Form2", "XYZ",
                   [] {
                     return std::make_unique<SpectrogramWindow>(station(), station().liveView(), kMainFrame,
                                                                QRect(460, 50, 450, 252));
                   },
                   {100 + 350 + 10, 50 + 252 + 10}, {484, 384}},
        // under the main window, half its height
        WindowCase{"Form3", "Yt", [] { return std::make_unique<LightcurveWindow>(station(), station().liveView(), kMainFrame); },
                   {100, 50 + 470 + 5}, {335, 470 / 2}},
        WindowCase{"Form7", "Info Mervane", [] { return std::make_unique<InfoPanel>(kMainFrame, ""); },
                   {100, 50 + 470 + 10}, {560, 301}}),
    [](const auto& info) { return std::string(info.param.objectName); });

TEST(InfoPanel, LinesCarryTheirDesignTopsAndCaptions) {
  testApplication();
  const InfoPanel panel(kMainFrame, "");
  struct Line {
    const char* name;
    int top;
    const char* caption;
  };
  const Line lines[] = {
      {"Label1", 8, "Filename frequency program:"},
      {"Label14", 24, "Filename calibration file"},
      {"Label2", 40, "Number of channels per sweep:"},
      {"Label3", 56, "Number of sweeps per second:"},
      {"Label10", 72, "Column"},
      {"Label4", 88, "Resolution in time domain:"},
      {"Label5", 104, "Integration time per pixel:"},
      {"Label6", 120, "Actual logfile:"},
      {"Label11", 136, "Actual FITS file"},
      {"Label12", 152, "Focuscode"},
      {"Label13", 168, "Measurement mode"},
      {"Label8", 184, "Mainstate"},
      {"Label15", 200, nullptr},  // the disk-space line, below
      {"Label7", 240, "SW-version 1.25, Mervane"},
      {"Label9", 256, "the Mervane contributors, Mervane project, release 2026-12-15"},
  };
  EXPECT_EQ(panel.findChildren<QLabel*>().size(), std::size(lines));
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    const auto* label = panel.findChild<QLabel*>(line.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), QPoint(8, line.top));
    if (line.caption != nullptr) {
      EXPECT_EQ(label->text(), line.caption);
    }
    EXPECT_GE(label->width(), label->sizeHint().width()) << "text is cut";
  }
  // Written at creation for the working folder, the FITS folder of an empty datapath.
  const QString diskSpace = panel.findChild<QLabel*>("Label15")->text();
  EXPECT_TRUE(diskSpace.contains(" percent of the space on ./ is free: ")) << diskSpace.toStdString();
}

}  // namespace
