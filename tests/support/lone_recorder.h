#pragma once
// A recorder on its own, with no station: the settings are given as values,
// its clock snapshot is taken from a manual clock when the test says so, and
// what it tells the station (host-log lines, message boxes, its events) is
// kept in order for the test to read.
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "recording/recorder.h"

struct RecorderEventLog : RecorderEvents {
  void fitsFileAttempted(const FitsReport& report) override { fitsStatuses.push_back(report.status); }
  void logFolderReturned() override { ++logFolderReturns; }

  std::vector<int> fitsStatuses;
  int logFolderReturns = 0;
};

struct LoneRecorder {
  explicit LoneRecorder(const StationConfig& config) {
    settings.replace(config);
    readClock();
  }
  // Takes the snapshot the recorder reads, as the station's main cycle does.
  void readClock() { TakeClockSnapshot(clock, snapshot); }
  const StationConfig& config() const { return settings.settings(); }

  SettingsSnapshot settings;
  ManualClock clock;
  ClockSnapshot snapshot;
  std::vector<std::string> messages;
  std::vector<std::string> boxes;  // "caption: detail"
  RecorderEventLog events;
  Recorder recorder{{settings, snapshot, [this](LogLevel, std::string_view text) { messages.emplace_back(text); },
                     [this](LogLevel, std::string_view, std::string_view caption, std::string_view detail) {
                       boxes.push_back(std::string(caption) + ": " + std::string(detail));
                     }},
                    events};
};
