#pragma once
// A StationWindow for tests: records every change and every message box
// (answered by the test through the station's handler, if at all), and lets a
// test decide what is visible.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/station_window.h"

class RecordingWindow : public StationWindow {
 public:
  struct Box {
    int id;
    std::string text;
    std::string caption;
  };

  void setEnabled(Widget widget, bool on) override {
    enabled[widget] = on;
    enableLog.emplace_back(widget, on);
  }
  void setCaption(Widget widget, const std::string& text) override {
    captions[widget] = text;
    captionLog.emplace_back(widget, text);
  }
  void setProgress(int percent) override { progress = percent; }
  void appendMemo(const std::string& line) override { memo.push_back(line); }
  void clearMemo() override { memo.clear(); }
  void showMessage(int id, const std::string& text, const std::string& caption) override {
    boxes.push_back({id, text, caption});
    openBoxes.insert(id);
  }
  void closeMessage(int id) override { openBoxes.erase(id); }
  bool isMainWindowVisible() const override { return mainVisible; }
  bool isPlotVisible(Plot plot) const override { return visiblePlots.count(plot) != 0; }
  void redrawPlot(Plot plot) override { redraws.push_back(plot); }
  void quit(int exitStatus) override {
    ++quitRequests;
    lastExitStatus = exitStatus;
  }

  bool isEnabled(Widget widget) const {
    auto it = enabled.find(widget);
    return it != enabled.end() && it->second;
  }
  std::string caption(Widget widget) const {
    auto it = captions.find(widget);
    return it == captions.end() ? std::string() : it->second;
  }

  std::map<Widget, bool> enabled;
  std::vector<std::pair<Widget, bool>> enableLog;
  std::map<Widget, std::string> captions;
  std::vector<std::pair<Widget, std::string>> captionLog;
  int progress = 0;
  std::vector<std::string> memo;
  std::vector<Box> boxes;  // every box shown
  std::set<int> openBoxes;  // shown and not closed by the station
  bool mainVisible = true;
  std::set<Plot> visiblePlots;
  std::vector<Plot> redraws;
  int quitRequests = 0;
  int lastExitStatus = 0;
};
