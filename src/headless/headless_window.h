#pragma once
// The station's window when there is no screen: the host log already holds
// every memo line and every message box (the box's text also goes to
// standard error), so nothing is shown. A box is never answered; the
// station's box timer closes it after its timeout. Quitting ends the poll
// loop with the station's exit status.
//
// Loop thread only, as every StationWindow.
#include "station/station_window.h"
#include "headless/poll_loop.h"

class HeadlessWindow : public StationWindow {
 public:
  explicit HeadlessWindow(PollLoop& loop) : loop_(loop) {}

  void showStatus(const StationStatus&) override {}
  bool showsStatus() const override { return false; }
  void appendMemo(const std::string&) override {}
  void clearMemo() override {}
  void showMessage(int, const std::string&, const std::string&) override {}
  bool showsMessages() const override { return false; }
  void closeMessage(int) override {}
  bool isMainWindowVisible() const override { return false; }
  bool isPlotVisible(Plot) const override { return false; }
  void redrawPlot(Plot) override {}
  void quit(int exitStatus) override { loop_.quit(exitStatus); }

 private:
  PollLoop& loop_;
};
