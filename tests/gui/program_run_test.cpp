// The station program as an operator starts it: in a station folder, against
// the receiver simulator, without a display, stopped with SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/notify_socket.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist or cannot be opened gives an empty string, not an error, because the
// iterator of a failed stream already equals the end. The polling tests rely on this while the log
// or the record has yet to appear.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// getline drops the newline and still returns a last line that has none, so a line that is half
// written when a test polls counts as a line too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The commands the simulator received, in order, from its record file.
std::vector<std::string> ReceivedCommands(const fs::path& record) {
  // The record may split one command over several RX lines, so the pieces are joined before any
  // command is cut out: "RX F00" and "RX 45.0\r" give F0045.0.
  std::string joined;
  for (const std::string& line : Lines(ReadFile(record))) {
    if (line.starts_with("RX ")) joined += line.substr(3);
  }
  std::vector<std::string> commands;
  // The record spells the carriage return as two characters, a backslash and an r, hence the step
  // of 2. A tail without this ending is left out, so a command still on its way is not counted.
  for (std::size_t start = 0, end; (end = joined.find("\\r", start)) != std::string::npos; start = end + 2) {
    commands.push_back(joined.substr(start, end - start));
  }
  return commands;
}

// The host-message texts of a log file, without date and time.
std::vector<std::string> LogTexts(const fs::path& file) {
  std::vector<std::string> texts;
  for (const std::string& line : Lines(ReadFile(file))) {
    // Only the first two commas separate fields, so a text with a comma of its own, such as
    // "$HST:SW-version 1.25, Mervane", stays whole. In a line with fewer than two commas find
    // gives npos, npos + 1 wraps to 0 and the whole line is kept.
    const auto second = line.find(',', line.find(',') + 1);
    texts.push_back(line.substr(second + 1));
  }
  return texts;
}

// A station folder with its configuration and a three-channel frequency program, made afresh for
// each test. The port named in the configuration is the path "rx", which the tests also hand to
// the simulator as --link; the two must stay equal for the programs to meet.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"log", "data", "lc", "ovs"}) folder_.makeFolder(name);
    folder_.write("mervane.cfg",
                  "[rxcomport]=" + (folder_.path() / "rx").string() +
                      "\n[frqfile]=FRQ00007.CFG\n[instrument]=RUN\n[titlecomment]=TEST\n[clocksource]=1\n"
                      "[agclevel]=100\n[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n");
    folder_.write("FRQ00007.CFG",
                  "[number_of_measurements_per_sweep]=3\n[number_of_sweeps_per_second]=2\n"
                  "[0001]=45.0,0\n[0002]=171.0625,0\n[0003]=869.0,0\n");
  }

  // Gives an empty path until the station has created its log, so callers that poll must check for
  // that. It takes the first entry found, in no defined order, and so counts on a single file in
  // the folder.
  fs::path logFile() const {
    for (const auto& entry : fs::directory_iterator(folder_.path() / "log")) return entry.path();
    return {};
  }

  TempFolder folder_;
};

// A stop request at some moment of the station's life.
struct StopCase {
  const char* name;
  int signal;
  const char* loggedBefore;  // the stop is sent once the log holds this line
  bool sigpipeFirst;         // a SIGPIPE comes first and must be survived

  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class ProgramStop : public ProgramRun, public ::testing::WithParamInterface<StopCase> {};

}  // namespace

TEST_P(ProgramStop, EndsTheStationInOrderWithTheLogClosed) {
  const StopCase& c = GetParam();
  ChildProcess simulator(MERVANE_RXSIM, {"--link", (folder_.path() / "rx").string()});
  // Waiting for the simulator's first line keeps the station from starting before the simulator is
  // up.
  ASSERT_FALSE(simulator.readLine().empty());
  ChildProcess station(MERVANE_PROGRAM, {}, {"QT_QPA_PLATFORM=offscreen"});
  // The log line sets the moment of the stop, so the signal meets the station at a known stage and
  // not after a guessed delay.
  ASSERT_TRUE(WaitUntil([&] {
    const fs::path log = logFile();
    return !log.empty() && ReadFile(log).find(c.loggedBefore) != std::string::npos;
  }, 20s)) << ReadFile(logFile());
  // The default action of SIGPIPE ends a process, so the exit status 0 after the second signal
  // shows that the station outlived the first.
  if (c.sigpipeFirst) station.signal(SIGPIPE);
  EXPECT_EQ(station.stop(c.signal), 0);
  EXPECT_EQ(simulator.stop(SIGTERM), 0);
  const std::vector<std::string> log = LogTexts(logFile());
  // Fewer than two lines would put end() - 2 before the start of the vector.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"$HST:All threads terminated", "$HST:This application closed"}));
}

// The first case stops the station at the first line of its log, the others once construction is
// complete. The lambda names the tests after the cases, so each name must be unique and a valid
// test name.
INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramStop,
    ::testing::Values(StopCase{"SigtermDuringTheStartUp", SIGTERM, "$HST:Application just created", false},
                      StopCase{"SighupFromAClosedSession", SIGHUP, "$HST:Mervane ready now...", false},
                      StopCase{"SigpipeIsSurvived", SIGHUP, "$HST:Mervane ready now...", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramRun, StartsLogsInOrderTalksToTheReceiverAndStopsOnSigterm) {
  ChildProcess simulator(MERVANE_RXSIM, {"--link", (folder_.path() / "rx").string(), "--record",
                                          (folder_.path() / "record.txt").string()});
  ASSERT_FALSE(simulator.readLine().empty());
  ChildProcess station(MERVANE_PROGRAM, {}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(WaitUntil([&] {
    const fs::path log = logFile();
    // One load is 3 channel downloads and 8 further commands, so two loads make 22; the three
    // supply queries bring the total to 25. The closing S0 is not counted, as it comes only with
    // the stop.
    return !log.empty() && ReadFile(log).find("$HST:Parametrisation RCU") != std::string::npos &&
           ReceivedCommands(folder_.path() / "record.txt").size() >= 2 * (3 + 8) + 3;
  }, 20s)) << "the station did not load its program twice\n"
           << ReadFile(logFile()) << ReadFile(folder_.path() / "record.txt");
  EXPECT_EQ(station.stop(SIGTERM), 0);
  EXPECT_EQ(simulator.stop(SIGTERM), 0);

  const std::vector<std::string> log = LogTexts(logFile());
  const std::vector<std::string> construction = {"$HST:Application just created",
                                                 "$HST:SW-version 1.25, Mervane",
                                                 "$HST:Configurationfile read",
                                                 "$HST:Switched to automatic",
                                                 "$HST:ATmega16 pre-configured",
                                                 "$HST:Frequencyfile FRQ00007.CFG",
                                                 "$HST:Mervane ready now..."};
  // Seven construction lines and two closing lines must all be there, so that the start and the
  // end compared below cannot overlap. What is logged between them is left open.
  ASSERT_GE(log.size(), construction.size() + 2);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + construction.size()), construction);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"$HST:All threads terminated", "$HST:This application closed"}));

  // Each start-up load downloads the three channels and parameterises the
  // receiver; the first cycle queries the supply; the port closes with S0.
  const std::vector<std::string> load = {"FE1,005,043,198,001", "FE2,013,012,198,002", "FE3,056,171,198,004",
                                         "D0", "?", "O100", "L3", "GS14399", "T1", "F0045.0", "?"};
  std::vector<std::string> commands = ReceivedCommands(folder_.path() / "record.txt");
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "S0");
  std::vector<std::string> queries;
  std::vector<std::string> loads;
  // The supply queries may fall anywhere among the load commands, depending on timing. Sorting
  // them into two lists checks the order within each without fixing how they interleave.
  for (const std::string& c : commands) (c == "U2" || c == "U4" || c == "U6" ? queries : loads).push_back(c);
  EXPECT_EQ(queries, (std::vector<std::string>{"U2", "U4", "U6"}));
  // The expected list is the load twice and then S0, 2 * 11 + 1 = 23 commands, so a repeated or
  // missing command fails the test.
  std::vector<std::string> twice = load;
  twice.insert(twice.end(), load.begin(), load.end());
  twice.push_back("S0");
  EXPECT_EQ(loads, twice);
}

namespace {

// Collects paths only, at every depth: a file created, removed or renamed shows up in a
// comparison, a file rewritten in place does not.
std::set<fs::path> Contents(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* firstLine;  // of standard output
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ProgramAnswer : public ProgramRun, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

// Answered before the toolkit opens a display (the one named here does not
// exist) and before the station opens its log or its port.
TEST_P(ProgramAnswer, WithoutADisplayAFileOrTheReceiver) {
  const AnswerCase& c = GetParam();
  const std::set<fs::path> before = Contents(folder_.path());
  ChildProcess station(MERVANE_PROGRAM, c.arguments, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"});
  const std::string firstLine = station.readLine();
  // Only the start of the line is compared, because the path of the temporary folder differs from
  // run to run.
  EXPECT_TRUE(firstLine.starts_with(c.firstLine)) << firstLine;
  // No signal is named here: the program must end by itself, with the status of its case.
  EXPECT_EQ(station.stop(0), c.status);
  EXPECT_EQ(Contents(folder_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProgramAnswer,
    ::testing::Values(AnswerCase{"Version", {"--version"}, 0, "mervane 1.25"},
                      AnswerCase{"Help", {"--help"}, 0, "Usage: mervane [--station DIR] [--check | --status]"},
                      AnswerCase{"UnknownOption", {"--bogus"}, 2, ""},
                      // The simulator is not running: the port is missing.
                      AnswerCase{"CheckFails", {"--check"}, 1, "ok       station folder /"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramRun, CheckOfAnotherFolderNamesTheMissingProgramAndPassesASoundOne) {
  ChildProcess simulator(MERVANE_RXSIM, {"--link", (folder_.path() / "rx").string()});
  ASSERT_FALSE(simulator.readLine().empty());
  // A sound station writes FITS files: without them the check fails the folder.
  folder_.write("mervane.cfg", folder_.read("mervane.cfg") + "[fitsenable]=1\n[filetime]=60\n");
  const std::set<fs::path> before = Contents(folder_.path());
  // Leaves the station folder, so that the --station argument alone leads the program to it.
  fs::current_path(fs::temp_directory_path());
  const auto check = [&] {
    ChildProcess station(MERVANE_PROGRAM, {"--check", "--station", folder_.path().string()});
    std::string printed;
    // Reads up to the first empty line and puts the newlines back, so that the expectations can
    // match whole lines.
    for (std::string line; !(line = station.readLine()).empty();) printed += line + "\n";
    return std::make_pair(station.stop(0), printed);
  };
  const auto [soundStatus, sound] = check();
  EXPECT_EQ(soundStatus, 0) << sound;
  EXPECT_TRUE(sound.ends_with("The station could record.\n")) << sound;

  // The configuration still names the file, so the check must miss it. Renaming instead of
  // deleting lets the test put it back before the folder is compared with its earlier contents.
  fs::rename(folder_.path() / "FRQ00007.CFG", folder_.path() / "kept.cfg");
  const auto [brokenStatus, broken] = check();
  EXPECT_EQ(brokenStatus, 1) << broken;
  EXPECT_TRUE(broken.starts_with("ok       station folder " + folder_.path().string() + "\n")) << broken;
  EXPECT_NE(broken.find("\nFAILED   frequency program FRQ00007.CFG not found\n"), std::string::npos) << broken;
  fs::rename(folder_.path() / "kept.cfg", folder_.path() / "FRQ00007.CFG");
  EXPECT_EQ(Contents(folder_.path()), before);
  EXPECT_EQ(simulator.stop(SIGTERM), 0);
}

TEST_F(ProgramRun, TellsTheServiceManagerItIsReadyAliveAndStopping) {
  // The socket must exist before the station starts, or its first messages would have nowhere to
  // go.
  NotifySocket manager(folder_.path() / "notify");
  ASSERT_TRUE(manager.ok());
  ChildProcess simulator(MERVANE_RXSIM, {"--link", (folder_.path() / "rx").string()});
  ASSERT_FALSE(simulator.readLine().empty());
  ChildProcess station(MERVANE_PROGRAM, {},
                       {"QT_QPA_PLATFORM=offscreen", "NOTIFY_SOCKET=" + (folder_.path() / "notify").string(),
                        "WATCHDOG_USEC=4000000"});
  std::vector<std::string> messages;
  // Each call first collects what has arrived since the last one, then counts over everything so
  // far. Counts therefore never fall, and a second READY=1 would keep the wait below from
  // succeeding.
  const auto count = [&](const std::string& message) {
    for (std::string& m : manager.take()) messages.push_back(std::move(m));
    return std::count(messages.begin(), messages.end(), message);
  };
  // A 4 s watchdog wants a ping within every 2 s: three in the first seconds after READY.
  ASSERT_TRUE(WaitUntil([&] { return count("READY=1") == 1 && count("WATCHDOG=1") >= 3; }, 20s))
      << ::testing::PrintToString(messages);
  EXPECT_EQ(station.stop(SIGTERM), 0);
  // Counted after the station has ended, so a message sent on the way out is included.
  EXPECT_EQ(count("STOPPING=1"), 1) << ::testing::PrintToString(messages);
  EXPECT_TRUE(std::ranges::any_of(messages, [](const std::string& m) { return m.starts_with("STATUS="); }))
      << ::testing::PrintToString(messages);
  EXPECT_EQ(simulator.stop(SIGTERM), 0);
}

// With no display named and no platform chosen, the desktop program says in
// one line which program to run instead, where the toolkit would abort.
TEST_F(ProgramRun, WithoutADisplayPointsToTheHeadlessProgram) {
  const std::set<fs::path> before = Contents(folder_.path());
  // env removes the variables from the child alone; otherwise the desktop or platform of whoever
  // runs the tests would decide the outcome.
  const auto [status, said] = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" MERVANE_PROGRAM "'");
  EXPECT_EQ(status, 1);
  // The whole output is compared, so any further line from the toolkit would fail the test.
  EXPECT_EQ(said,
            "mervane: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run the headless station program "
            "mervaned instead\n");
  EXPECT_EQ(Contents(folder_.path()), before);
}
