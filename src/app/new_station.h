#pragma once
// A new station folder in one step, for the station programs' --new-station:
// a commented "mervane.cfg" with the operator's port, instrument and
// position, a "scheduler.cfg" that measures all day, the example frequency
// program and its calibration, and the output folders; then the check of
// the folder. Nothing that exists is ever overwritten: when any of these
// names is taken, nothing at all is written.
//
// Called by a program's main before any station exists, on its one thread.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The command line's values, as given (not yet checked).
struct NewStationRequest {
  std::filesystem::path folder;
  std::optional<std::string> port;
  std::optional<std::string> instrument;
  std::optional<std::string> origin;
  std::optional<std::string> longitude;  // "E,8.11", "W,3.5" or signed degrees, east positive
  std::optional<std::string> latitude;   // "N,47.37", "S,33.9" or signed degrees, north positive
  std::optional<std::string> height;     // metres above sea level
};

// Where a new station's program and calibration are copied from, and where
// the serial devices are looked for.
struct NewStationSources {
  std::filesystem::path exampleFolder;  // empty: none was found
  std::filesystem::path deviceFolder = "/dev";
};

// The folder with the example station's frequency program and calibration:
// installed with the program (<prefix>/share/mervane beside <prefix>/bin),
// or, for a program run from its build folder, the source tree's examples/.
// Empty when neither holds the program.
std::filesystem::path FindExampleStation();

// Makes the station and prints what it made, then the check's findings, on
// `out`; refusals and errors go to `err`, after "<programName>: ". Returns
// the exit status: the check's (0 or 1) once the station is made; 1 when a
// name is taken or the files cannot be written (nothing is left behind);
// 2 when a value is missing or malformed (without a port: the serial
// devices are listed on `out`).
int CreateStation(const NewStationRequest& request, const NewStationSources& sources, std::string_view programName,
                  std::ostream& out, std::ostream& err);
