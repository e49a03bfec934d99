/*
 * Turns the arguments into a CommandLine and acts on it, up to the point where a station may run.
 * ParseCommandLine gathers switches and values in one pass, then settles on one action or returns
 * a refusal with its reason. RunWithoutStation carries the action out and gives an exit status, or
 * nothing when the caller is to run the station. On the way to a check or a run it changes the
 * working folder of the process, so the steps after that look in the current folder and use the
 * operator's path for messages.
 */
#include "app/command_line.h"

#include <ctime>
#include <system_error>
#include <utility>

#include "base/version.h"
#include "app/station_check.h"
#include "app/status_command.h"

namespace {

// The value of an option that takes one, given as "--name VALUE" or
// "--name=VALUE"; nothing when `word` is not that option. A missing or empty
// value is an error that names what the option needs (`what`).
struct OptionValue {
  std::string value;
  std::string error;
};

// Moves `i` on to the value when that is a word of its own, so the caller's loop does not read it
// as an option. The next word is taken as it is: in "--station --check" the folder is "--check".
// Without a match `i` stays put, so the caller can try several names on one word.
std::optional<OptionValue> ValueOf(std::string_view name, std::string_view what, std::string_view word, int argc,
                                   const char* const* argv, int& i) {
  std::string_view value;
  if (word == name) {
    if (i + 1 < argc) value = argv[++i];
  } else if (word.starts_with(name) && word.size() > name.size() && word[name.size()] == '=') {
    // The '=' must follow the name directly, so "--stations" does not match "--station". Only that
    // first '=' divides: "--station=a=b" gives "a=b".
    value = word.substr(name.size() + 1);
  } else {
    return std::nullopt;
  }
  // "--port" as the last word, "--port=" and an empty argument after "--port" all end here.
  if (value.empty()) return OptionValue{{}, std::string(name) + " needs " + std::string(what)};
  return OptionValue{std::string(value), {}};
}

const ForeignOption* FindForeign(std::string_view word, std::span<const ForeignOption> foreign) {
  // The toolkit takes its options with one dash or two.
  const std::string_view bare = word.starts_with("--") ? word.substr(1) : word;
  // "--platform" was cut to "-platform" and matches an entry of that name. Whole words are
  // compared, so "-platform=offscreen" does not match.
  for (const ForeignOption& option : foreign) {
    if (option.name == bare) return &option;
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so nothing parsed before the error reaches the caller;
// plotWindows, for one, is false again.
CommandLine Refused(std::string error) {
  CommandLine refused;
  refused.action = CommandLine::Action::kRefuse;
  refused.error = std::move(error);
  return refused;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const ForeignOption> foreign) {
  CommandLine result;
  NewStationRequest& station = result.newStation;
  // The options that only --new-station takes, and where each value goes.
  const std::pair<std::string_view, std::optional<std::string>*> newStationValues[] = {
      {"--port", &station.port},           {"--instrument", &station.instrument}, {"--origin", &station.origin},
      {"--longitude", &station.longitude}, {"--latitude", &station.latitude},     {"--height", &station.height},
  };
  // The switches are noted in the loop and weighed after it, so their order does not matter. A
  // word that is not understood or lacks its value returns at once, even when --help came before
  // it.
  bool help = false, version = false, check = false, status = false, newStation = false;
  std::string_view newStationValue;  // the first of these options given, for the refusal without --new-station
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    std::optional<OptionValue> value;
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--version") {
      version = true;
    } else if (word == "--check") {
      check = true;
    } else if (word == "--status") {
      status = true;
    } else if (word == "--plot-windows") {
      result.plotWindows = true;
    } else if ((value = ValueOf("--station", "a folder", word, argc, argv, i))) {
      if (!value->error.empty()) return Refused(value->error);
      result.stationFolder = value->value;
    } else if ((value = ValueOf("--new-station", "a folder", word, argc, argv, i))) {
      if (!value->error.empty()) return Refused(value->error);
      station.folder = value->value;
      newStation = true;
    } else if (const ForeignOption* option = FindForeign(word, foreign)) {
      // Kept as a view of the table's spelling, so the table's text must outlive the result.
      result.foreignGiven.push_back(option->name);
      // The value is stepped over unread, so one that looks like an option of this program is not
      // taken for it.
      if (option->takesValue && ++i >= argc) return Refused(std::string(word) + " needs a value");
    } else {
      bool taken = false;
      for (const auto& [name, field] : newStationValues) {
        if (!(value = ValueOf(name, "a value", word, argc, argv, i))) continue;
        if (!value->error.empty()) return Refused(value->error);
        *field = value->value;
        if (newStationValue.empty()) newStationValue = name;
        taken = true;
        break;
      }
      if (!taken) return Refused("unknown option " + std::string(word));
    }
  }
  // Help and version answer whatever else the line says: they never start a station.
  if (help) {
    result.action = CommandLine::Action::kHelp;
  } else if (version) {
    result.action = CommandLine::Action::kVersion;
  } else if (result.plotWindows && (newStation || check || status)) {
    return Refused("--plot-windows opens the windows of a running station: leave out --new-station, --check and "
                   "--status");
  } else if (newStation) {
    if (check || status || !result.stationFolder.empty()) {
      return Refused("--new-station names its folder and checks it itself: leave out --station, --check and --status");
    }
    result.action = CommandLine::Action::kNewStation;
  } else if (!newStationValue.empty()) {
    // Reached only without --new-station: "--port COM3 --check" ends here and not in a check that
    // ignores the port.
    return Refused(std::string(newStationValue) + " is given only with --new-station");
  } else if (check && status) {
    return Refused("--check looks at a folder before its station starts, --status at a running station: give one");
  } else if (check) {
    result.action = CommandLine::Action::kCheck;
  } else if (status) {
    result.action = CommandLine::Action::kStatus;
  }
  // When no branch applied, the action is still the default kRun, with or without --station and
  // --plot-windows.
  return result;
}

// Both passages on plot windows depend on hasPlotWindows, so the help does not offer a switch that
// RunWithoutStation would refuse. `summary` needs no line end of its own, but `notes` must end its
// last line: the newline added after it makes the blank line before the exit statuses.
std::string UsageText(const ProgramInfo& program) {
  const std::string name(program.name);
  return "Usage: " + name + " [--station DIR] [--check | --status]\n" +
         (program.hasPlotWindows ? "  or:  " + name + " [--station DIR] --plot-windows\n" : std::string()) +
         "  or:  " + name + " --new-station DIR --port DEVICE --instrument NAME [OPTION]...\n" +
         std::string(program.summary) +
         "\n"
         "\n"
         "The station reads mervane.cfg, its frequency programs and its time table from the\n"
         "station folder, and writes its host log and data files where mervane.cfg says.\n"
         "\n"
         "Options:\n"
         "  --station DIR  run the station in DIR (default: the working folder)\n" +
         std::string(program.hasPlotWindows
                         ? "  --plot-windows\n"
                           "                 open the spectrum, spectrogram and light-curve windows at\n"
                           "                 start, as their buttons in the main window do\n"
                         : "") +
         "  --check        read the station folder as the station would (station file,\n"
         "                 frequency program, calibration file, time table, output folders,\n"
         "                 serial port), print one line per finding and exit: 0 when the\n"
         "                 station could record, 1 otherwise; writes no file\n"
         "  --status       print what the station running in the folder does (state,\n"
         "                 program, receiver, last sample, files, free disk, uploads, next\n"
         "                 time-table entry; times in UTC), from its status page\n"
         "                 ([httpport]) or else its metrics file ([metricsfile]), and exit:\n"
         "                 0 when it records with its receiver connected, 1 when it is idle,\n"
         "                 in trouble or shows no figures, 3 when no station runs there\n"
         "  --new-station DIR\n"
         "                 make a new station in DIR (made when missing): a commented\n"
         "                 mervane.cfg, a scheduler.cfg that measures all day, the example\n"
         "                 frequency program FRQ00001.CFG with its calibration CAL00001.prn,\n"
         "                 and the output folders data/, log/, lightcurves/ and overview/;\n"
         "                 then check it as --check does. A file of these names that exists\n"
         "                 already is never replaced: nothing is written and the exit status\n"
         "                 is 1\n"
         "  --port DEVICE  with --new-station: the receiver's serial port, a device path\n"
         "                 (written as its /dev/serial/by-id/ link when one names it) or\n"
         "                 COM1 ... COM24; without it the serial devices are listed and\n"
         "                 nothing is written\n"
         "  --instrument NAME\n"
         "                 with --new-station: the instrument's name (letters, digits, - and _)\n"
         "                 in the names of the data files and the host log\n"
         "  --origin NAME  with --new-station: the observatory in the FITS header, one word\n"
         "  --longitude E|W,DEGREES, --latitude N|S,DEGREES, --height METRES\n"
         "                 with --new-station: the antenna's position for the FITS header\n"
         "                 (E,8.11 or signed degrees, east and north positive)\n"
         "  --help         print this help and exit\n"
         "  --version      print the version and exit\n" +
         std::string(program.notes) +
         "\n"
         "Exit status: 0 after an orderly stop, for a station that could record and for one\n"
         "that records; 1 after a fatal fault, a failed check or a refused new station, and\n"
         "for a station that does not record; 2 for a command line that is not understood or\n"
         "lacks a value --new-station needs; 3 when --status finds no station running.\n";
}

std::string VersionText(const ProgramInfo& program) {
  return std::string(program.name) + " " + kVersionNumber + "\n";
}

// For messages only: once a relative folder has been entered, the same path would be resolved from
// inside it and lead elsewhere.
std::filesystem::path ShownStationFolder(const CommandLine& commandLine) {
  if (!commandLine.stationFolder.empty()) return commandLine.stationFolder;
  std::error_code error;
  return std::filesystem::current_path(error);
}

// Looks in the working folder and uses `shownFolder` for the text alone, so the station folder
// must be entered first. A link is examined itself, not its target: a dangling one counts as
// present, and so does a file whose status cannot be read.
std::optional<std::string> MissingStationFileHint(const std::filesystem::path& shownFolder) {
  std::error_code error;
  if (std::filesystem::symlink_status("mervane.cfg", error).type() != std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  const std::string folder = shownFolder.string();
  return "no mervane.cfg in " + folder + ": make a station with --new-station " + folder +
         " --port DEVICE --instrument NAME";
}

std::optional<int> RunWithoutStation(const CommandLine& commandLine, const ProgramInfo& program, std::ostream& out,
                                     std::ostream& err) {
  const auto refuse = [&](std::string_view error) {
    err << program.name << ": " << error << "\nTry '" << program.name << " --help'.\n";
    return kUsageExitStatus;
  };
  // A program without the plot windows does not know their switch.
  if (commandLine.plotWindows && !program.hasPlotWindows) return refuse("unknown option --plot-windows");
  // The plot-window test comes first, so that switch is refused even beside --help; a line the
  // parser refused has plotWindows false and gets its own error here. The actions that return from
  // this switch do so before the working folder changes.
  switch (commandLine.action) {
    case CommandLine::Action::kHelp:
      out << UsageText(program);
      return 0;
    case CommandLine::Action::kVersion:
      out << VersionText(program);
      return 0;
    case CommandLine::Action::kRefuse:
      return refuse(commandLine.error);
    case CommandLine::Action::kNewStation:
      // The parser refuses --station beside --new-station, so a relative new folder is taken from
      // where the program was started.
      return CreateStation(commandLine.newStation, {FindExampleStation()}, program.name, out, err);
    case CommandLine::Action::kStatus: {
      const std::filesystem::path folder = commandLine.stationFolder.empty() ? "." : commandLine.stationFolder;
      return ShowStationStatus(folder, static_cast<double>(std::time(nullptr)), out);
    }
    case CommandLine::Action::kRun:
    case CommandLine::Action::kCheck:
      break;
  }
  if (!commandLine.stationFolder.empty()) {
    std::error_code error;
    // This moves the whole process: relative paths used from here on are resolved in the station
    // folder. A failure must end the program, or the check or the station would work on the folder
    // it was started in.
    std::filesystem::current_path(commandLine.stationFolder, error);
    if (error) {
      err << program.name << ": cannot enter the station folder " << commandLine.stationFolder.string() << ": "
          << error.message() << "\n";
      return 1;
    }
  }
  if (commandLine.action == CommandLine::Action::kCheck) {
    return CheckStation(".", out, program.hasStartButton ? StartByHand::Possible : StartByHand::Impossible);
  }
  // Only kRun gets this far. The test must follow the change of folder, or it would look in the
  // wrong place.
  if (program.needsStationFile) {
    if (const std::optional<std::string> hint = MissingStationFileHint(ShownStationFolder(commandLine))) {
      err << program.name << ": " << *hint << "\n";
      return kUsageExitStatus;
    }
  }
  return std::nullopt;
}
