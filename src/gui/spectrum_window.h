#pragma once
// The spectrum window y(f) ("Form1"): one sweep as a bar chart, in raw digits
// or in dB relative to a reference sweep taken when "dB" is chosen. Placed
// to the right of the main window, top edges aligned.
//
// Reads the live view's recent samples without changing them: the newest complete sweep,
// each sample placed by its own sweep position. Owned by the main window;
// GUI thread only.
#include <array>
#include <vector>

#include "gui/plot_window.h"

class QRadioButton;

class SpectrumWindow : public PlotWindow {
  Q_OBJECT

 public:
  static constexpr int kReferenceLength = 500;

  // `mainFrame`: the main window's outer geometry on the screen.
  SpectrumWindow(Station& station, const LiveView& live, const QRect& mainFrame);

  // "dB" clicked: the next redraw takes the reference sweep and draws no bars.
  void decibelsChosen() { dbJustSelected = true; }

  std::array<float, kReferenceLength> referenceSpectrum{};  // raw value per bar
  bool referenceCaptured = false;
  bool dbJustSelected = false;

 protected:
  // The title names the program; both unit buttons sit in the bottom margin;
  // the newest complete sweep is taken for the bars, and in dB the first
  // redraw after the choice takes it as the reference and shows no bars.
  void prepareRedraw() override;
  void drawPlot() override;
  void resizeEvent(QResizeEvent* event) override;  // FormResize

 private:
  struct Sample {
    int channel = 0;  // sweep position
    float value = 0;  // raw digits
  };
  // The sweep the next painting shows and how.
  struct SweepShown {
    std::vector<Sample> samples;  // none without a complete sweep
    bool bars = false;            // drawn at all
    bool relative = false;        // in dB against the reference
  };
  void takeSweep(bool dbMode);

  QRadioButton* dbButton_;      // "RadioButton1"
  QRadioButton* digitsButton_;  // "RadioButton2"
  SweepShown sweep_;
};
