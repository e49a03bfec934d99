#pragma once
// Common frame of the three live plot windows (spectrum, spectrogram, light
// curve): a top-level window with the station's object name and caption,
// created hidden at its design size. Its own close box only hides it; the
// main window's plot buttons show it again.
//
// Owned by the main window; used on the GUI thread only. The window carries
// no station logic: the controller decides when a redraw is due and calls
// RedrawPlot.
#include <QWidget>

class PlotWindow : public QWidget {
  Q_OBJECT

 public:
  // `designGeometry` is the window's design position and client size (pixels).
  PlotWindow(const QString& objectName, const QString& caption, const QRect& designGeometry);

  // Draws the plot from the current measurement data.
  void RedrawPlot();
  int redrawCount() const { return redrawCount_; }

 private:
  int redrawCount_ = 0;  // RedrawPlot calls so far
};
