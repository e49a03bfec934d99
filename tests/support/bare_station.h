#pragma once
// A station that is never constructed: no threads, no files, no receiver.
// Its display rings are allocated; a test or benchmark sets the program,
// settings and ring contents by hand for the windows that draw from them.
#include <chrono>
#include <string>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/recording_window.h"

struct BareStation {
  BareStation() { station.buffers.AllocateDisplayRings(); }

  RecordingWindow window;
  GuiQueue gui;
  ManualClock clock;
  IdleTimers timers;
  Station station{{window, gui, clock, timers, [](std::chrono::milliseconds) {}, [](unsigned) { return std::string(); }}};
};
