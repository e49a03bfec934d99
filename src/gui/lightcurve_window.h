#pragma once
// The light-curve window y(t) ("Form3"): the history of the test-point
// channel. Placed under the main window, half the main window's height.
//
// Owned by the main window; GUI thread only.
#include "gui/plot_window.h"

class LightcurveWindow : public PlotWindow {
  Q_OBJECT

 public:
  // `mainFrame`: the main window's outer geometry on the screen.
  explicit LightcurveWindow(const QRect& mainFrame);
};
