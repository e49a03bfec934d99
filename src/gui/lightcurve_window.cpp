#include "gui/lightcurve_window.h"

namespace {
const QRect kDesignGeometry(268, 542, 335, 607);
constexpr int kGap = 5;  // pixels between the main window and this one
}  // namespace

LightcurveWindow::LightcurveWindow(const QRect& mainFrame)
    : PlotWindow("Form3", "Yt", kDesignGeometry) {
  move(mainFrame.left(), mainFrame.top() + mainFrame.height() + kGap);
  // The outer height is half the main window's; the frame is the part of the
  // outer height that is not client area.
  const int frameExtra = frameGeometry().height() - height();
  resize(width(), mainFrame.height() / 2 - frameExtra);
}
