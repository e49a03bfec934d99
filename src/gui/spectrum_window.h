#pragma once
// The spectrum window y(f) ("Form1"): one sweep as a bar chart. Placed to the
// right of the main window, top edges aligned.
//
// Owned by the main window; GUI thread only.
#include "gui/plot_window.h"

class SpectrumWindow : public PlotWindow {
  Q_OBJECT

 public:
  // `mainFrame`: the main window's outer geometry on the screen.
  explicit SpectrumWindow(const QRect& mainFrame);
};
