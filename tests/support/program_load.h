#pragma once
// Puts a frequency program in force as the operator does: the program file
// is written into the station folder, chosen, and loaded by running the
// loader's passes by hand on the station's thread (no loader thread).
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "station/station.h"
#include "support/station_driver.h"
#include "support/temp_folder.h"

// A program of `channels` channels, channel k (1-based) at frequency(k) MHz,
// `sweeps` sweeps per second, test point 1. `marks` holds the light-curve
// mark of the first channels in turn (0: none).
inline std::string ProgramText(int channels, int sweeps, const std::function<double(int)>& frequency,
                               std::initializer_list<int> marks = {}) {
  std::string text = "[number_of_measurements_per_sweep]=" + std::to_string(channels) +
                     "\n[number_of_sweeps_per_second]=" + std::to_string(sweeps) +
                     "\n[external_lo]=0.0\n[on_line_testpoint_number]=1\n";
  auto mark = marks.begin();
  for (int k = 1; k <= channels; ++k) {
    char line[48];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,%d\n", k, frequency(k), mark != marks.end() ? *mark++ : 0);
    text += line;
  }
  return text;
}

// As above, from 45 MHz up, 1 MHz apart.
inline std::string ProgramText(int channels, int sweeps, std::initializer_list<int> marks = {}) {
  return ProgramText(channels, sweeps, [](int k) { return 45.0 + (k - 1); }, marks);
}

// Loads the program file `file`; what the load posted to the station's
// thread has run when this returns. True when the program is in force.
inline bool LoadProgram(Station& s, StationQueue& gui, const std::filesystem::path& file) {
  s.RequestProgramFile(file);
  do {
    StationDriver(s).StepProgramLoader();
  } while (!s.isProgramLoaderIdle());
  gui.drain();
  return s.status().programLoaded;
}

// Loads `programText`, written into `folder` as `name`.
inline bool LoadProgram(Station& s, StationQueue& gui, const TempFolder& folder, const std::string& programText,
                        const std::string& name = "FRQ00001.CFG") {
  folder.write(name, programText);
  return LoadProgram(s, gui, folder.path() / name);
}
