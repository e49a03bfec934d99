#pragma once
// The spectrogram window y(f,t) ("Form2"): the recent samples as a colour
// picture. Placed to the right of the main window, under the spectrum window.
//
// Owned by the main window; GUI thread only.
#include "gui/plot_window.h"

class SpectrogramWindow : public PlotWindow {
  Q_OBJECT

 public:
  // `mainFrame`, `spectrumFrame`: outer geometries of the main window and of
  // the spectrum window on the screen.
  SpectrogramWindow(const QRect& mainFrame, const QRect& spectrumFrame);
};
