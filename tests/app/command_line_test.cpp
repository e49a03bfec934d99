/*
 * Checks how the words of a command line become an action, a folder or an error, and what is then
 * answered before any station runs. ParseCommandLine only fills a CommandLine; RunWithoutStation
 * acts on it, writing to the two streams it is given and returning an exit status, or nullopt when
 * the station is to go on and run. The table covers the parsing, and the later tests mostly fill a
 * CommandLine by hand. Several tests depend on the process's working folder, which TempFolder and
 * a successful run both change, so relative folders are to be read against the folder in force at
 * that step.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "support/temp_folder.h"

namespace {

using Action = CommandLine::Action;

// The flag says whether the option takes the next word as its value: "-platform" swallows
// "offscreen", "-reverse" stands alone.
constexpr ForeignOption kToolkit[] = {{"-platform", true}, {"-reverse", false}};
// The two switches left out here stay false: this program has no plot windows and does not insist
// on a station file.
constexpr ProgramInfo kProgram{"mervaned", "The station without windows.", ""};

struct LineCase {
  const char* name;
  std::vector<const char*> words;  // after the program name
  Action action;
  const char* folder;
  const char* error;  // part of the message, for kRefuse
  // Compared only when the line is not refused, so refused cases can leave it out even where they
  // give --plot-windows.
  bool plotWindows = false;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of LineCase;
// failures then show the case's name instead of its raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

}  // namespace

TEST_P(CommandLineTable, GivesActionFolderOrError) {
  const LineCase& c = GetParam();
  // argv[0] is the program's name and is not parsed as an option, so the cases list only what
  // follows it.
  std::vector<const char*> argv{"mervane"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  const CommandLine line = ParseCommandLine(int(argv.size()), argv.data(), kToolkit);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.stationFolder, std::filesystem::path(c.folder));
  // An empty expected text is found in any message, so this line proves nothing for accepted
  // cases; the check for an empty error below does that.
  EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
  if (c.action != Action::kRefuse) {
    EXPECT_TRUE(line.error.empty());
    EXPECT_EQ(line.plotWindows, c.plotWindows);
  }
}

// The cases fix an order of precedence: help wins over version, and version over check, wherever
// they stand on the line. A word that is not known is refused even when --help follows it. Help
// also keeps what was read beside it, such as the folder "st" or the plot windows switch.
// --new-station does not fill stationFolder, which stays empty in its cases. The names become test
// names, so each has to be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTable,
    ::testing::Values(
        LineCase{"NothingRunsInTheWorkingFolder", {}, Action::kRun, "", ""},
        LineCase{"StationFolder", {"--station", "/srv/st"}, Action::kRun, "/srv/st", ""},
        LineCase{"StationFolderWithEquals", {"--station=/srv/st"}, Action::kRun, "/srv/st", ""},
        LineCase{"CheckInAFolder", {"--check", "--station", "st"}, Action::kCheck, "st", ""},
        LineCase{"HelpWinsOverEverything", {"--check", "--station", "st", "--help"}, Action::kHelp, "st", ""},
        LineCase{"ShortHelp", {"-h"}, Action::kHelp, "", ""},
        LineCase{"VersionWinsOverCheck", {"--check", "--version"}, Action::kVersion, "", ""},
        LineCase{"HelpWinsOverVersion", {"--version", "--help"}, Action::kHelp, "", ""},
        LineCase{"ToolkitOptionWithItsValue", {"-platform", "offscreen", "--check"}, Action::kCheck, "", ""},
        LineCase{"ToolkitOptionWithTwoDashes", {"--platform", "offscreen"}, Action::kRun, "", ""},
        LineCase{"ToolkitFlag", {"-reverse"}, Action::kRun, "", ""},
        LineCase{"UnknownOption", {"--chekc"}, Action::kRefuse, "", "unknown option --chekc"},
        LineCase{"UnknownOptionBeforeHelp", {"--bogus", "--help"}, Action::kRefuse, "", "--bogus"},
        LineCase{"WordThatIsNoOption", {"station"}, Action::kRefuse, "", "unknown option station"},
        LineCase{"StationWithoutFolder", {"--station"}, Action::kRefuse, "", "--station needs a folder"},
        LineCase{"StationWithEmptyFolder", {"--station="}, Action::kRefuse, "", "--station needs a folder"},
        LineCase{"ToolkitOptionWithoutValue", {"-platform"}, Action::kRefuse, "", "-platform needs a value"},
        LineCase{"NewStation",
                 {"--new-station", "st", "--port=/dev/ttyUSB0", "--instrument", "X", "--height", "416"},
                 Action::kNewStation, "", ""},
        LineCase{"NewStationWithoutAPortIsLeftToTheCommand", {"--new-station", "st"}, Action::kNewStation, "", ""},
        LineCase{"NewStationWithoutFolder", {"--new-station"}, Action::kRefuse, "", "--new-station needs a folder"},
        LineCase{"NewStationValueWithoutItsValue", {"--new-station", "st", "--port"}, Action::kRefuse, "",
                 "--port needs a value"},
        LineCase{"NewStationValueAlone", {"--instrument", "X"}, Action::kRefuse, "",
                 "--instrument is given only with --new-station"},
        LineCase{"NewStationWithCheck", {"--new-station", "st", "--check"}, Action::kRefuse, "",
                 "leave out --station, --check and --status"},
        LineCase{"NewStationWithStatus", {"--status", "--new-station", "st"}, Action::kRefuse, "",
                 "leave out --station, --check and --status"},
        LineCase{"StatusOfAFolder", {"--status", "--station", "st"}, Action::kStatus, "st", ""},
        LineCase{"HelpWinsOverStatus", {"--status", "--help"}, Action::kHelp, "", ""},
        LineCase{"CheckAndStatus", {"--check", "--status"}, Action::kRefuse, "", "give one"},
        LineCase{"PlotWindows", {"--plot-windows"}, Action::kRun, "", "", true},
        LineCase{"PlotWindowsOfAFolder", {"--station", "st", "--plot-windows"}, Action::kRun, "st", "", true},
        LineCase{"HelpWinsOverPlotWindows", {"--plot-windows", "--help"}, Action::kHelp, "", "", true},
        LineCase{"PlotWindowsWithCheck", {"--plot-windows", "--check"}, Action::kRefuse, "",
                 "--plot-windows opens the windows of a running station"},
        LineCase{"PlotWindowsWithStatus", {"--status", "--plot-windows"}, Action::kRefuse, "",
                 "leave out --new-station, --check and --status"},
        LineCase{"PlotWindowsWithNewStation", {"--new-station", "st", "--plot-windows"}, Action::kRefuse, "",
                 "leave out --new-station, --check and --status"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ToolkitOptionsAreRefusedWhereNoToolkitTakesThem) {
  const char* argv[] = {"mervaned", "-platform", "offscreen"};
  // Without a toolkit table "-platform" is an unknown word like any other.
  EXPECT_EQ(ParseCommandLine(3, argv).action, Action::kRefuse);
}

// The desktop program asks which toolkit options were given (a platform
// that needs no display); each is named as in the table, however it was spelt.
TEST(CommandLine, NamesTheToolkitOptionsGiven) {
  // The first "-reverse" is taken as the folder of --station; only the second is the toolkit's
  // flag, so the list below has it once.
  const char* argv[] = {"mervane", "--platform", "offscreen", "--station", "-reverse", "-reverse"};
  EXPECT_EQ(ParseCommandLine(6, argv, kToolkit).foreignGiven, (std::vector<std::string_view>{"-platform", "-reverse"}));
}

TEST(CommandLine, HelpVersionAndRefusalAnswerWithoutTouchingTheFolder) {
  struct Case {
    Action action;
    int status;
    const char* out;  // the start of what goes to standard output
    const char* err;
  };
  const Case cases[] = {
      {Action::kHelp, 0, "Usage: mervaned [--station DIR] [--check | --status]\n  or:  mervaned --new-station DIR --port DEVICE", ""},
      {Action::kVersion, 0, "mervaned 1.25\n", ""},
      {Action::kRefuse, kUsageExitStatus, "", "mervaned: unknown option -x\nTry 'mervaned --help'.\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    CommandLine line;
    line.action = c.action;
    // Set in every case, though only the refusal prints it; help and version have to leave the
    // error stream empty.
    line.error = "unknown option -x";
    line.stationFolder = "elsewhere";
    std::ostringstream out, err;
    EXPECT_EQ(RunWithoutStation(line, kProgram, out, err), c.status);
    EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
    EXPECT_EQ(err.str(), c.err);
    // The folder "elsewhere" does not exist, so trying to enter it would fail; these three actions
    // answer first and leave the working folder where TempFolder put it.
    EXPECT_EQ(std::filesystem::current_path(), folder.path());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

// Only a program with the plot windows takes their switch and names it in its help.
TEST(CommandLine, PlotWindowsAreTheDesktopProgramsSwitch) {
  // The fourth field is what gives a program the plot windows, both for its switch and for its
  // help text.
  constexpr ProgramInfo kDesktop{"mervane", "The station with its windows.", "", true};
  CommandLine line;
  line.plotWindows = true;
  std::ostringstream out, err;
  EXPECT_EQ(RunWithoutStation(line, kProgram, out, err), kUsageExitStatus);
  // The error stream is compared before the second run, which writes to the same stream.
  EXPECT_EQ(err.str(), "mervaned: unknown option --plot-windows\nTry 'mervaned --help'.\n");
  line.action = Action::kHelp;
  EXPECT_EQ(RunWithoutStation(line, kProgram, out, err), kUsageExitStatus);  // refused before the help too
  EXPECT_EQ(out.str(), "");

  EXPECT_EQ(UsageText(kProgram).find("--plot-windows"), std::string::npos);
  const std::string desktop = UsageText(kDesktop);
  EXPECT_TRUE(desktop.starts_with("Usage: mervane [--station DIR] [--check | --status]\n"
                                  "  or:  mervane [--station DIR] --plot-windows\n"))
      << desktop;
  EXPECT_NE(desktop.find("\n  --plot-windows\n                 open the spectrum, spectrogram and light-curve"),
            std::string::npos)
      << desktop;
  // Fresh streams, since err still holds the refusals. The line is the one refused above, help
  // with plot windows, and now it succeeds.
  std::ostringstream desktopOut, desktopErr;
  EXPECT_EQ(RunWithoutStation(line, kDesktop, desktopOut, desktopErr), 0);
  EXPECT_EQ(desktopOut.str(), desktop);
}

// The headless program does not start where no station was made; it names
// the folder as given and writes nothing there.
TEST(CommandLine, ARunWithoutStationFileEndsWithTheHint) {
  // The fifth field makes the program insist on a station file; the fourth, for the plot windows,
  // stays off.
  constexpr ProgramInfo kNeedsStationFile{"mervaned", "The station without windows.", "", false, true};
  TempFolder folder;
  folder.makeFolder("station");
  struct Case {
    std::string given;  // --station, or empty for the working folder
    std::string shown;
  };
  // A folder given with --station is shown as it was typed, "station"; with none given, the
  // working folder is shown by its full path, so that the suggested command names a real place.
  const Case cases[] = {{"station", "station"}, {"", (folder.path() / "station").string()}};
  for (const Case& c : cases) {
    // The path is absolute, so each case starts from a known place whatever the one before left.
    // The first case runs from the parent folder, the second from inside the station folder.
    std::filesystem::current_path(folder.path() / (c.given.empty() ? "station" : ""));
    CommandLine line;
    line.stationFolder = c.given;
    std::ostringstream out, err;
    EXPECT_EQ(RunWithoutStation(line, kNeedsStationFile, out, err), kUsageExitStatus);
    EXPECT_EQ(err.str(), "mervaned: no mervane.cfg in " + c.shown + ": make a station with --new-station " + c.shown +
                             " --port DEVICE --instrument NAME\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "station"));
  }
  // An empty file is enough: at this point only its presence counts, not what it says.
  folder.write("station/mervane.cfg", "");
  CommandLine line;
  line.stationFolder = "station";
  // Back to the parent, because the second case left the process inside the station folder, where
  // "station" would not be found.
  std::filesystem::current_path(folder.path());
  std::ostringstream out, err;
  EXPECT_EQ(RunWithoutStation(line, kNeedsStationFile, out, err), std::nullopt) << err.str();
  EXPECT_EQ(MissingStationFileHint("station"), std::nullopt);
}

TEST(CommandLine, RunEntersTheStationFolderOrFailsNamingIt) {
  TempFolder folder;
  folder.makeFolder("station");
  CommandLine line;
  line.stationFolder = "station";
  std::ostringstream out, err;
  EXPECT_EQ(RunWithoutStation(line, kProgram, out, err), std::nullopt);
  // Entering the folder changes the working folder of the whole process, and nullopt leaves the
  // caller to start the station there.
  EXPECT_EQ(std::filesystem::current_path(), folder.path() / "station");

  line.stationFolder = "missing";
  // A folder that cannot be entered gives status 1, not the usage status, as the line itself was
  // in order. "missing" is looked for inside the station folder entered above, and the failure
  // leaves the process there.
  EXPECT_EQ(RunWithoutStation(line, kProgram, out, err), 1);
  EXPECT_NE(err.str().find("cannot enter the station folder missing"), std::string::npos) << err.str();
  EXPECT_EQ(std::filesystem::current_path(), folder.path() / "station");
}
