#pragma once
// What the main window asks of the station: its timers' ticks, the answers
// to message boxes, and the operator's requests. The station core implements
// them; the Qt window only forwards events here and holds no station logic of
// its own.
#include <filesystem>
#include <optional>

#include "base/station_timers.h"

class StationRequests {
 public:
  virtual ~StationRequests() = default;

  // A tick of one of the station's timers.
  virtual void TimerFired(TimerId id) = 0;

  // The operator pressed OK on (or closed) message box `id`.
  virtual void MessageBoxAnswered(int id) = 0;

  virtual void RequestStart() = 0;
  virtual void RequestStop() = 0;
  virtual void RequestAutomatic() = 0;
  virtual void RequestManual() = 0;
  virtual void RequestOverview() = 0;
  // After the "frequencyfile|frq*.cfg" dialog: the chosen file, or nothing when cancelled.
  virtual void RequestProgramFile(const std::optional<std::filesystem::path>& chosen) = 0;

  // The main window is closing (close box, or SIGTERM/SIGINT): runs the
  // shutdown sequence; the window closes afterwards.
  virtual void RequestClose() = 0;
};
