#include "gui/spectrum_window.h"

namespace {
const QRect kDesignGeometry(545, 123, 450, 252);
constexpr int kGap = 10;  // pixels between the main window and this one
}  // namespace

SpectrumWindow::SpectrumWindow(const QRect& mainFrame)
    : PlotWindow("Form1", "XY", kDesignGeometry) {
  move(mainFrame.left() + mainFrame.width() + kGap, mainFrame.top());
}
