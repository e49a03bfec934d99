#pragma once
// A window that shows nothing and keeps nothing: for benchmarks, so that
// what they measure is the station's own work and memory.
#include <string>

#include "station/station_window.h"

class SilentWindow : public StationWindow {
 public:
  void showStatus(const StationStatus&) override {}
  void appendMemo(const std::string&) override {}
  void clearMemo() override {}
  void showMessage(int, const std::string&, const std::string&) override {}
  void closeMessage(int) override {}
  bool isMainWindowVisible() const override { return true; }
  bool isPlotVisible(Plot) const override { return false; }
  void redrawPlot(Plot) override {}
  void quit(int) override {}
};
