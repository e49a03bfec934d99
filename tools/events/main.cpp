// mervane-events: the burst candidates of FITS spectrograms of one station,
// found by the station's own detector, as an event list on standard output.
//
//   mervane-events FILE.fit...
//
// A file that cannot be read is named on standard error and left out; the
// exit status is then 1.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/tool_options.h"
#include "base/write_signals.h"
#include "events/fits_events.h"

namespace {

constexpr char kUsage[] =
    "usage: mervane-events FILE.fit...\n"
    "Runs the station's burst detector over FITS spectrograms of one station and\n"
    "prints the burst candidates as an event list on standard output, in the format\n"
    "of the station's <instrument>_<yyyymmdd>_events.txt. The files may be named in\n"
    "any order: they are taken in the time order of their first sweep, and sweeps\n"
    "across file boundaries are joined.\n"
    "\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read; 1 when one or more could not be read\n"
    "(each named with the reason on standard error, the list made from the others);\n"
    "2 for a wrong command line.\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "mervane-events: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreWriteFailureSignals();  // a closed standard output is reported by the status
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (const std::optional<int> answered = AnswerHelpOrVersion(arg, "mervane-events", kUsage)) return *answered;
    if (arg == "--") {
      for (++i; i < argc; ++i) files.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) return Usage("no FITS file named");
  const FitsEventsRun run = EventsOfFitsFiles(files);
  for (const std::string& problem : run.problems) std::fprintf(stderr, "mervane-events: %s\n", problem.c_str());
  const bool written = std::fwrite(run.eventList.data(), 1, run.eventList.size(), stdout) == run.eventList.size() &&
                       std::fflush(stdout) == 0;
  if (!written) std::fprintf(stderr, "mervane-events: standard output: cannot be written\n");
  return run.problems.empty() && written ? 0 : 1;
}
