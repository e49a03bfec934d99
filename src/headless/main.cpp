// Program entry of the headless station: the same station as the desktop
// program, in the working folder, driven by a poll loop instead of windows.
// Stop signals end it in order, as the desktop program's close box does.
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/gui_queue.h"
#include "headless/headless_window.h"
#include "headless/poll_loop.h"
#include "headless/widget_timers.h"
#include "station/process_priority.h"
#include "station/station.h"

namespace {

// An error that escaped the station. The non-zero status lets a service
// manager start the station again.
int ReportFatalError(const char* what) {
  std::fprintf(stderr, "Mervane Control: %s\n", what);
  return 1;
}

int Run() {
  PollLoop loop;
  GuiQueue gui;
  gui.setWake([&loop] { loop.wake(); });
  SystemClock clock;
  HeadlessWindow window(loop);
  Station station({window, gui, clock,
                   [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
                   ApplyPriorityClass});
  loop.onTimer([&station](TimerId id) { FireWidgetTimer(station, id); });
  loop.onWake([&gui] { gui.drain(); });
  // No box waits for an answer here: the shutdown runs at once.
  loop.onStopSignal([&station](int) { station.FormClose(); });
  station.Construct();
  return loop.run();
}

}  // namespace

int main() {
  try {
    // First of all, before any thread exists: a stop request from here on
    // waits for the loop and ends the station in order.
    BlockStopSignals();
    return Run();
  } catch (const std::exception& error) {
    return ReportFatalError(error.what());
  } catch (...) {
    return ReportFatalError("Unexpected error");
  }
}
