#pragma once
// The spectrum window y(f) ("Form1"): one sweep as a bar chart, in raw digits
// or in dB relative to a reference sweep taken when "dB" is chosen. Placed
// to the right of the main window, top edges aligned.
//
// Reads the live view's recent samples without changing them: the newest complete sweep,
// each sample placed by its own sweep position. Owned by the main window;
// GUI thread only.
#include <array>

#include "gui/plot_window.h"

class QRadioButton;

class SpectrumWindow : public PlotWindow {
  Q_OBJECT

 public:
  static constexpr int kReferenceLength = 500;

  // `mainFrame`: the main window's outer geometry on the screen.
  SpectrumWindow(Station& station, const LiveView& live, const QRect& mainFrame);

  // "dB" clicked: the next redraw takes the reference sweep and draws no bars.
  void RadioButton1Click() { dbJustSelected = true; }

  std::array<float, kReferenceLength> referenceSpectrum{};  // raw value per bar
  bool referenceCaptured = false;
  bool dbJustSelected = false;

 protected:
  void drawPlot() override;
  void resizeEvent(QResizeEvent* event) override;  // FormResize

 private:
  QRadioButton* dbButton_;      // "RadioButton1"
  QRadioButton* digitsButton_;  // "RadioButton2"
};
