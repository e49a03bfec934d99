#pragma once
// The command line of the station programs, shared by the desktop and the
// headless program: what to do (run, check, help, version) and in which
// station folder. Parsing touches nothing; the program's main acts on the
// result before it opens any file or device.
//
//   --help          print the usage, exit 0
//   --version       print the version, exit 0
//   --station DIR   the station folder (default: the working folder)
//   --check         read the station folder as the station would, print one
//                   line per finding, exit 0 when the station could record
//   --status        print what the station running in the folder does, exit
//                   0 recording, 1 not recording, 3 no station runs there
//   --new-station DIR with --port, --instrument, --origin, --longitude,
//                   --latitude, --height: make a new station in DIR
//   --plot-windows  (the desktop program) open the plot windows at start
//
// Options another layer takes (the desktop toolkit's own, such as
// "-platform offscreen") are passed in as `foreign`: they are skipped with
// their value and left to that layer. Anything else is refused (exit 2).
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/new_station.h"

struct ForeignOption {
  std::string_view name;  // with its leading dash, e.g. "-platform"
  bool takesValue;
};

struct CommandLine {
  enum class Action { kRun, kCheck, kStatus, kNewStation, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::filesystem::path stationFolder;  // empty: the working folder
  NewStationRequest newStation;         // kNewStation: the folder and the values given
  std::string error;                    // kRefuse: what was wrong
  std::vector<std::string_view> foreignGiven;  // the foreign options given, named as in their table
  bool plotWindows = false;                    // kRun: the plot windows open at start
};

// What a program says about itself in --help and --version.
struct ProgramInfo {
  std::string_view name;     // "mervane", "mervaned"
  std::string_view summary;  // one line: what the program is
  std::string_view notes;    // more lines for --help (options of another layer), or empty
  bool hasPlotWindows = false;  // the program has the plot windows: it takes --plot-windows
  bool needsStationFile = false;  // the program does not run in a folder without "mervane.cfg"
  bool hasStartButton = false;    // an operator can start a measurement by hand
};

// The exit status of a command line that is refused.
inline constexpr int kUsageExitStatus = 2;

CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const ForeignOption> foreign = {});

// The station folder as the operator gave it, or the working folder, whole.
std::filesystem::path ShownStationFolder(const CommandLine& commandLine);

std::string UsageText(const ProgramInfo& program);
std::string VersionText(const ProgramInfo& program);

// What to do about a station folder (`shownFolder`, as the operator gave it)
// that holds no "mervane.cfg": "no mervane.cfg in DIR: make a station with
// --new-station DIR --port DEVICE --instrument NAME"; nothing when the
// working folder holds one (of any kind: reading it is the station's).
std::optional<std::string> MissingStationFileHint(const std::filesystem::path& shownFolder);

// Everything a station program does before its station exists: answers
// --help, --version and a refused command line (also --plot-windows to a
// program without plot windows), enters the station folder
// and runs --check or --status, or makes a new station; a program that needs
// its station file ends with kUsageExitStatus and the hint when the folder
// holds none. Returns the exit status when the program is done, or
// nothing when the station is to run (in the station folder, now the
// working folder).
std::optional<int> RunWithoutStation(const CommandLine& commandLine, const ProgramInfo& program, std::ostream& out,
                                     std::ostream& err);
