#pragma once
// A station that is never constructed: no threads, no receiver. It has read
// a station file that names existing output folders (and any `settings`
// lines given), so its display rings are allocated as at start-up; a test or
// benchmark loads the program the windows draw for, and fills the rings they
// draw from.
#include <chrono>
#include <string>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/program_load.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"

struct BareStation {
  explicit BareStation(const std::string& settings = "") {
    folder.write("mervane.cfg",
                 "[titlecomment]=BARE\n[logpath]=out/\n[datapath]=out/\n[lcpath]=out/\n[ovspath]=out/\n" + settings);
    folder.makeFolder("out");
    station.ReadStationConfig(true);
  }

  // Puts `programText` in force; true when it is.
  bool load(const std::string& programText) { return LoadProgram(station, gui, folder, programText); }

  TempFolder folder;
  RecordingWindow window;
  GuiQueue gui;
  ManualClock clock;
  IdleTimers timers;
  Station station{{window, gui, clock, timers, [](std::chrono::milliseconds) {}, [](unsigned) { return std::string(); }}};
};
