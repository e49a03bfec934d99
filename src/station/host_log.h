#pragma once
// The station's event log: every host message goes, with date and time, to
// the day's log file and, with the time only, to the main window's memo.
//
// HostMessage may be called from any thread; off the GUI thread the message
// is handed to the GUI thread (GuiQueue), so file lines and memo lines keep
// one order and the memo is only touched by its own thread.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/gui_queue.h"
#include "base/station_window.h"
#include "config/station_config.h"

class HostLog {
 public:
  static constexpr std::size_t kLineCapacity = 240;  // characters of a built line, and of the log path

  HostLog(Clock& clock, ClockSnapshot& snapshot, const StationConfig& config, StationWindow& window,
          GuiQueue& gui);
  ~HostLog();
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // Takes a clock snapshot, builds the day's file name and opens it for appending.
  void OpenHostLog();
  void HostMessage(std::string_view text);
  void CloseHostLog();

  const std::string& logPath() const { return logPath_; }
  bool isOpen() const { return file_ != nullptr; }

  // "%sLOG_%s_%s_%04u%02u%02u_%02u%02u%02u.txt", cut to the path capacity.
  static std::string LogFileName(const StationConfig& config, const ClockSnapshot& snapshot);

 private:
  void writeLine(std::string_view text);

  Clock& clock_;
  ClockSnapshot& snapshot_;
  const StationConfig& config_;
  StationWindow& window_;
  GuiQueue& gui_;
  std::FILE* file_ = nullptr;
  std::string logPath_;
  bool openFailureReported_ = false;
};
