/*
 * Turns the program's arguments into one action and carries out those that need no running
 * station. ParseCommandLine only records what was asked; RunWithoutStation then prints, checks or
 * enters the station folder, and returns an exit status, or nothing when the caller should go on
 * to run the station. The toolkit's own options are recognised from a table the caller passes in,
 * so they are not refused as unknown.
 */
#include "station/command_line.h"

#include <system_error>

#include "base/version.h"
#include "station/station_check.h"

namespace {

constexpr std::string_view kStationOption = "--station";

// Drops one dash of a double one: "--display" and "-display" both match a table name "-display",
// so names must be listed with a single dash. Null when the word is not in the table.
const ForeignOption* FindForeign(std::string_view word, std::span<const ForeignOption> foreign) {
  // The toolkit takes its options with one dash or two.
  const std::string_view bare = word.starts_with("--") ? word.substr(1) : word;
  for (const ForeignOption& option : foreign) {
    if (option.name == bare) return &option;
  }
  return nullptr;
}

CommandLine Refused(std::string error) {
  CommandLine refused;
  refused.action = CommandLine::Action::kRefuse;
  refused.error = std::move(error);
  return refused;
}

}  // namespace

// Works through the words once, left to right. A bad word refuses the whole line at once, even
// after --help, while the flags are weighed only after the loop, so their order does not matter.
// Of several folders the last one counts.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const ForeignOption> foreign) {
  CommandLine result;
  bool help = false, version = false, check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--version") {
      version = true;
    } else if (word == "--check") {
      check = true;
    } else if (word == kStationOption) {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) return Refused("--station needs a folder");
      result.stationFolder = argv[++i];
    } else if (word.starts_with("--station=")) {
      // Skips the 9 characters of the option and the equals sign: "--station=/data" leaves
      // "/data".
      const std::string_view folder = word.substr(kStationOption.size() + 1);
      if (folder.empty()) return Refused("--station needs a folder");
      result.stationFolder = std::string(folder);
    } else if (const ForeignOption* option = FindForeign(word, foreign)) {
      result.foreignGiven.push_back(option->name);
      // Steps over the option's value, which would otherwise be parsed as a word of its own.
      if (option->takesValue && ++i >= argc) return Refused(std::string(word) + " needs a value");
    } else {
      return Refused("unknown option " + std::string(word));
    }
  }
  // Help and version answer whatever else the line says: they never start a station.
  if (help) {
    result.action = CommandLine::Action::kHelp;
  } else if (version) {
    result.action = CommandLine::Action::kVersion;
  } else if (check) {
    result.action = CommandLine::Action::kCheck;
  }
  return result;
}

// The program's notes land between the options and the exit statuses; they must end in a line
// break to keep the blank line after them.
std::string UsageText(const ProgramInfo& program) {
  const std::string name(program.name);
  return "Usage: " + name + " [--station DIR] [--check]\n" + std::string(program.summary) +
         "\n"
         "\n"
         "The station reads mervane.cfg, its frequency programs and its time table from the\n"
         "station folder, and writes its host log and data files where mervane.cfg says.\n"
         "\n"
         "Options:\n"
         "  --station DIR  run the station in DIR (default: the working folder)\n"
         "  --check        read the station folder as the station would (station file,\n"
         "                 frequency program, calibration file, time table, output folders,\n"
         "                 serial port), print one line per finding and exit: 0 when the\n"
         "                 station could record, 1 otherwise; writes no file\n"
         "  --help         print this help and exit\n"
         "  --version      print the version and exit\n" +
         std::string(program.notes) +
         "\n"
         "Exit status:\n"
         "  0 after an orderly stop (SIGTERM, SIGINT, SIGHUP) and for a sound --check,\n"
         "  1 after a fatal fault (a serial port that cannot be opened, a receiver that\n"
         "  stays silent) or a failed --check, 2 for a command line that is not understood.\n";
}

std::string VersionText(const ProgramInfo& program) {
  return std::string(program.name) + " " + kVersionNumber + "\n";
}

// Help, version and refusal return before the folder is entered, so they work even when that
// folder does not exist.
std::optional<int> RunWithoutStation(const CommandLine& commandLine, const ProgramInfo& program, std::ostream& out,
                                     std::ostream& err) {
  switch (commandLine.action) {
    case CommandLine::Action::kHelp:
      out << UsageText(program);
      return 0;
    case CommandLine::Action::kVersion:
      out << VersionText(program);
      return 0;
    case CommandLine::Action::kRefuse:
      err << program.name << ": " << commandLine.error << "\nTry '" << program.name << " --help'.\n";
      return kUsageExitStatus;
    case CommandLine::Action::kRun:
    case CommandLine::Action::kCheck:
      break;
  }
  if (!commandLine.stationFolder.empty()) {
    std::error_code error;
    // Relative paths resolve against the working folder, hence the "." given to the check below.
    // The error_code form reports a failure here instead of throwing.
    std::filesystem::current_path(commandLine.stationFolder, error);
    if (error) {
      err << program.name << ": cannot enter the station folder " << commandLine.stationFolder.string() << ": "
          << error.message() << "\n";
      return 1;
    }
  }
  if (commandLine.action == CommandLine::Action::kCheck) return CheckStation(".", out);
  return std::nullopt;
}
