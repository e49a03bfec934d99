#pragma once
// The light-curve window y(t) ("Form3"): the last 1000 values of the
// test-point channel on a range that adapts to them, labelled in dB about its
// middle. A mouse press on the plot opens the list of the program's
// channels; picking one makes it the channel the decoder records. Placed
// under the main window, half the main window's height.
//
// Reads the live view's test-point values; changes the station only by requesting the test-point
// channel picked from the list, which it refills after every program load.
// Owned by the main window; GUI thread only.
#include <cstdint>
#include <optional>

#include "gui/plot_window.h"

class QListWidget;

class LightcurveWindow : public PlotWindow {
  Q_OBJECT

 public:
  // `mainFrame`: the main window's outer geometry on the screen.
  LightcurveWindow(Station& station, const LiveView& live, const QRect& mainFrame);

  // Refills the channel list from the loaded program.
  void FillChannelList();
  // A mouse button pressed on the plot: the channel list opens.
  void openChannelList();
  // The channel list: shown by a mouse press on the plot, hidden by a pick.
  QListWidget* channelList() const { return channelList_; }

 protected:
  void drawPlot() override;
  void resizeEvent(QResizeEvent* event) override;     // FormResize
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void takeChosenChannel();

  QListWidget* channelList_;  // "ListBox1"
  // End of the last curve segment drawn, kept from one redraw to the next.
  std::optional<int> lastX_;
  std::optional<int> lastY_;
  std::optional<std::uint32_t> listFilledForLoad_;  // the program load the list shows
};
