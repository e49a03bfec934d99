#pragma once
// The station's message boxes, kept so that none of them can halt an
// unattended station.
//
// A box's text is written to the host log and to standard error before the
// box is shown; the window shows it and returns at once, so the main cycle,
// the receiver and the recording go on while it is open. A box that nobody
// answers closes itself after kTimeout, and what OK would have done is done
// then. Time comes from the station's clock, so the timeout runs on injected
// time; the box-close timer (TimerId::BoxClose), which runs while any box is
// open, calls Expire once a second.
//
// station thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "station/station_window.h"
#include "log/host_log.h"
#include "base/station_timers.h"

class MessageBoxes {
 public:
  static constexpr int kTimeoutSeconds = 60;

  MessageBoxes(StationWindow& window, StationTimers& timers, Clock& clock, HostLog& log);

  // Logs "$HST:<caption>: <text>" at `level` (with " (<detail>)" when a
  // detail is given, e.g. the folder or device concerned), then shows the
  // box. `onOk` runs once, when the box is answered or has timed out; a box
  // that timed out is logged at `unansweredLevel`.
  void Show(LogLevel level, std::string_view text, std::string_view caption, std::string_view detail = {},
            std::function<void()> onOk = {}, LogLevel unansweredLevel = LogLevel::kWarning);
  // The operator answered box `id`; unknown ids (a box already timed out) are ignored.
  void Answered(int id);
  // Closes every box that has been open for kTimeoutSeconds or longer.
  void Expire();
  std::size_t openCount() const { return open_.size(); }

 private:
  struct OpenBox {
    int id;
    std::string caption;
    double openedAt;  // days, as DateTimeFromCalendar gives them
    LogLevel unansweredLevel;
    std::function<void()> onOk;
  };
  double now();
  void close(std::vector<OpenBox>::iterator box, bool closeWindow);

  StationWindow& window_;
  StationTimers& timers_;
  Clock& clock_;
  HostLog& log_;
  std::vector<OpenBox> open_;
  int nextId_ = 1;
};
