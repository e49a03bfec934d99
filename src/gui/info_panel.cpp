#include "gui/info_panel.h"

#include <QFontDatabase>
#include <QLabel>

#include "base/version.h"
#include "products/disk_space.h"

namespace {

struct LineDesign {
  int top;              // pixels from the top of the client area
  const char* name;     // object name of the label
  const char* caption;  // text until a writer replaces it
};

// The lines from top to bottom. The last two are fixed; the disk-space line
// is written at creation and again by the FITS writer.
constexpr LineDesign kLines[] = {
    {8, "Label1", "Filename frequency program:"},
    {24, "Label14", "Filename calibration file"},
    {40, "Label2", "Number of channels per sweep:"},
    {56, "Label3", "Number of sweeps per second:"},
    {72, "Label10", "Column"},
    {88, "Label4", "Resolution in time domain:"},
    {104, "Label5", "Integration time per pixel:"},
    {120, "Label6", "Actual logfile:"},
    {136, "Label11", "Actual FITS file"},
    {152, "Label12", "Focuscode"},
    {168, "Label13", "Measurement mode"},
    {184, "Label8", "Mainstate"},
    {200, "Label15", "Diskspace"},
    {240, "Label7", kVersionText},
    {256, "Label9", "the Mervane contributors, Mervane project, release 2026-12-15"},
};

constexpr int kLeft = 8;          // pixels, every line
constexpr int kGap = 10;          // pixels between the main window and the panel
constexpr int kFontPixels = 11;
const QSize kClientSize(560, 301);

}  // namespace

InfoPanel::InfoPanel(const QRect& mainFrame, std::string_view datapath) {
  setObjectName("Form7");
  setWindowTitle("Info Mervane");
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(kFontPixels);
  setFont(font);
  resize(kClientSize);
  move(mainFrame.left(), mainFrame.top() + mainFrame.height() + kGap);

  for (const LineDesign& line : kLines) {
    auto* label = new QLabel(QString::fromUtf8(line.caption), this);
    label->setObjectName(line.name);
    label->move(kLeft, line.top);
    label->adjustSize();
  }
  auto* diskSpace = findChild<QLabel*>("Label15");
  diskSpace->setText(QString::fromStdString(DiskSpaceLine(datapath)));
  diskSpace->adjustSize();
}
