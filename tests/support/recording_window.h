#pragma once
// A StationWindow for tests: keeps the status last shown, records every message box
// (answered by the test through the station's handler, if at all), and lets a
// test decide what is visible.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "station/station_window.h"

class RecordingWindow : public StationWindow {
 public:
  struct Box {
    int id;
    std::string text;
    std::string caption;
  };

  void showStatus(const StationStatus& status) override {
    shown = status;
    ++statusesShown;
  }
  void appendMemo(const std::string& line) override { memo.push_back(line); }
  void clearMemo() override { memo.clear(); }
  void showMessage(int id, const std::string& text, const std::string& caption) override {
    boxes.push_back({id, text, caption});
    openBoxes.insert(id);
  }
  void closeMessage(int id) override { openBoxes.erase(id); }
  bool showsMessages() const override { return seesMessages; }
  bool isMainWindowVisible() const override { return mainVisible; }
  bool isPlotVisible(Plot plot) const override { return visiblePlots.count(plot) != 0; }
  void redrawPlot(Plot plot) override { redraws.push_back(plot); }
  void quit(int exitStatus) override {
    ++quitRequests;
    lastExitStatus = exitStatus;
  }

  // The memo's host messages, without the time each line begins with.
  std::vector<std::string> memoTexts() const {
    std::vector<std::string> texts;
    for (const std::string& line : memo) {
      const auto comma = line.find(',');
      texts.push_back(comma == std::string::npos ? line : line.substr(comma + 1));
    }
    return texts;
  }

  // The controls the status last shown allows.
  StationControls controls() const { return AllowedControls(shown); }

  StationStatus shown;  // the last status shown
  int statusesShown = 0;
  std::vector<std::string> memo;
  std::vector<Box> boxes;  // every box shown
  std::set<int> openBoxes;  // shown and not closed by the station
  bool mainVisible = true;
  bool seesMessages = true;  // false: a window without a screen, as the headless program's
  std::set<Plot> visiblePlots;
  std::vector<Plot> redraws;
  int quitRequests = 0;
  int lastExitStatus = 0;
};
