#pragma once
// The spectrogram window y(f,t) ("Form2"): the last 20000 samples as a colour
// picture, time from left to right, channels from bottom to top. Two scroll
// bars set the low and high level the colour scale spans; "Original" shows
// the values as they are, "Smooth" relative to a running per-channel
// background and "Fixed BG" relative to a background frozen from one sweep.
// Placed to the right of the main window, under the spectrum window.
//
// Reads the live view's recent display bytes without changing them, and owns
// the running per-channel background Smooth and Fixed BG draw against, which
// carries on from one redraw (and one program) to the next. Owned by the main
// window; GUI thread only.
#include <array>

#include "config/frequency_program.h"
#include "gui/plot_window.h"

class QLabel;
class QRadioButton;
class QScrollBar;

class SpectrogramWindow : public PlotWindow {
  Q_OBJECT

 public:
  // `mainFrame`, `spectrumFrame`: outer geometries of the main window and of
  // the spectrum window on the screen.
  SpectrogramWindow(Station& station, const LiveView& live, const QRect& mainFrame, const QRect& spectrumFrame);

  int lowLevel = 0;     // L, the position of ScrollBar1
  int highLevel = 255;  // H, the position of ScrollBar2
  bool backgroundCaptured = false;  // Fixed BG: the background has been taken

 protected:
  void prepareRedraw() override;  // the title names the program
  void drawPlot() override;
  void resizeEvent(QResizeEvent* event) override;  // FormResize

 private:
  void arrangeControls();
  void separateLevels();
  void drawCells(int left, int top, int right, int bottom, int channels);

  QLabel* lowLabel_;         // "Label1"
  QLabel* highLabel_;        // "Label2"
  QScrollBar* lowBar_;       // "ScrollBar1"
  QScrollBar* highBar_;      // "ScrollBar2"
  QRadioButton* original_;   // "Original"
  QRadioButton* smooth_;     // "Smooth"
  QRadioButton* fixed_;      // "Fixed"
  // The background of each channel row, 0 until Smooth or Fixed BG sets it.
  std::array<float, FrequencyProgram::kMaxChannels> channelBackground_{};
};
