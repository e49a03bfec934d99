#include "gui/spectrogram_window.h"

namespace {
const QRect kDesignGeometry(548, 380, 484, 384);
constexpr int kGap = 10;  // pixels to the main window and to the spectrum window
}  // namespace

SpectrogramWindow::SpectrogramWindow(const QRect& mainFrame, const QRect& spectrumFrame)
    : PlotWindow("Form2", "XYZ", kDesignGeometry) {
  move(mainFrame.left() + mainFrame.width() + kGap,
       spectrumFrame.top() + spectrumFrame.height() + kGap);
}
