#include "gui/plot_window.h"

PlotWindow::PlotWindow(const QString& objectName, const QString& caption,
                       const QRect& designGeometry) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setGeometry(designGeometry);
  // Closing a plot window hides it; it must never end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
}

void PlotWindow::RedrawPlot() {
  // Counted so that a caller can see its request arrive; each window draws its own plot.
  ++redrawCount_;
}
