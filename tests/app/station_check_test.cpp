// The check of a station folder on sound and broken folders: what it finds,
// its status, and that it leaves the folder as it was.
#include "app/station_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "receiver/serial_port.h"
#include "station/station_lock.h"
#include "support/file_kinds.h"
#include "support/pty_peer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::set<fs::path> Contents(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

struct FolderCase {
  const char* name;
  std::function<void(const TempFolder&)> breakIt;
  int status;
  const char* finding;  // a line of the report, or part of one
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// A frequency program of `channels` evenly spaced channels swept `sweeps` times a second.
std::string Program(int channels, int sweeps) {
  std::string text = "[number_of_measurements_per_sweep]=" + std::to_string(channels) +
                     "\n[number_of_sweeps_per_second]=" + std::to_string(sweeps) + "\n";
  for (int i = 0; i < channels; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,0\n", i + 1, 45.0 + i * 0.5);
    text += line;
  }
  return text;
}

void Append(const TempFolder& f, const std::string& name, const std::string& text) {
  f.write(name, f.read(name) + text);
}

class StationFolder : public ::testing::Test {
 protected:
  // A station that could record: its receiver is a real pseudo-terminal.
  void SetUp() override {
    ASSERT_TRUE(port_.ok());
    for (const char* name : {"log", "data", "lc", "ovs"}) station_.makeFolder(name);
    station_.write("mervane.cfg", "[rxcomport]=" + port_.devicePath() +
                                      "\n[frqfile]=FRQ00002.CFG\n[logpath]=log/\n[datapath]=data/\n"
                                      "[lcpath]=lc/\n[ovspath]=ovs/\n[fitsenable]=1\n[filetime]=60\n");
    station_.write("FRQ00002.CFG", "[number_of_measurements_per_sweep]=2\n[number_of_sweeps_per_second]=4\n"
                                   "[0001]=45.0,0\n[0002]=171.0625,0\n");
    station_.write("CAL00002.prn", "heading\n1,0,0,0,0,0\n2,0,0,0,0,0\n");
    station_.write("scheduler.cfg", "08:00:00,1,3,FRQ00002.CFG\n18:00:00,0,0\n");
  }

  PtyPeer port_;
  TempFolder station_;
};

class StationCheck : public StationFolder, public ::testing::WithParamInterface<FolderCase> {};

}  // namespace

TEST_P(StationCheck, FindsWhatIsBrokenAndWritesNothing) {
  const FolderCase& c = GetParam();
  c.breakIt(station_);
  const std::set<fs::path> before = Contents(station_.path());
  std::ostringstream out;
  // Checked from elsewhere: the folder's files are found through it.
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(CheckStation(station_.path(), out), c.status) << out.str();
  EXPECT_NE(out.str().find(c.finding), std::string::npos) << out.str();
  EXPECT_EQ(Contents(station_.path()), before);
  EXPECT_TRUE(out.str().ends_with(c.status == 0 ? "The station could record.\n" : "The station could not record.\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StationCheck,
    ::testing::Values(
        FolderCase{"Sound", [](const TempFolder&) {}, 0, "frequency program "},
        FolderCase{"SoundProgramGivesItsGeometry", [](const TempFolder&) {}, 0,
                   "FRQ00002.CFG: 2 channels, 4 sweeps per second"},
        FolderCase{"MissingStationFile", [](const TempFolder& f) { fs::remove(f.path() / "mervane.cfg"); }, 1,
                   "FAILED   station file "},
        FolderCase{"MissingProgram", [](const TempFolder& f) { fs::remove(f.path() / "FRQ00002.CFG"); }, 1,
                   "FAILED   frequency program "},
        FolderCase{"ProgramWithoutGeometry", [](const TempFolder& f) { f.write("FRQ00002.CFG", "[0001]=45.0,0\n"); },
                   1, "FRQ00002.CFG rejected"},
        FolderCase{"TimeTableNamesAMissingProgram",
                   [](const TempFolder& f) { f.write("scheduler.cfg", "08:00:00,1,3,FRQ00009.CFG\n"); }, 1,
                   "FAILED   time-table program "},
        FolderCase{"MissingDataFolder", [](const TempFolder& f) { fs::remove(f.path() / "data"); }, 1,
                   "data/ (FITS files, [datapath]=data/) does not exist"},
        FolderCase{"MissingPort",
                   [](const TempFolder& f) {
                     f.write("mervane.cfg", "[rxcomport]=/dev/mervane-no-such-port\n[frqfile]=FRQ00002.CFG\n"
                                            "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n"
                                            "[fitsenable]=1\n[filetime]=60\n");
                   },
                   1, "FAILED   serial port /dev/mervane-no-such-port"},
        FolderCase{"FifoStationFile",
                   [](const TempFolder& f) { ReplaceWithFifo(f.path() / "mervane.cfg"); },
                   1, "mervane.cfg is a FIFO, not a plain file"},
        FolderCase{"FifoProgram",
                   [](const TempFolder& f) { ReplaceWithFifo(f.path() / "FRQ00002.CFG"); },
                   1, "FRQ00002.CFG is a FIFO, not a plain file"},
        FolderCase{"InstrumentLeadingOutOfTheFolder",
                   [](const TempFolder& f) { f.write("mervane.cfg", f.read("mervane.cfg") + "[instrument]=../../x\n"); },
                   1, "[instrument]=../../x may hold letters, digits, '-' and '_' only"},
        FolderCase{"TitleNamingASubfolder",
                   [](const TempFolder& f) { f.write("mervane.cfg", f.read("mervane.cfg") + "[titlecomment]=sub/x\n"); },
                   1, "[titlecomment]=sub/x may hold letters, digits, '-' and '_' only"},
        // With the power-on start, so that the station records without its table.
        FolderCase{"FifoTimeTable",
                   [](const TempFolder& f) {
                     ReplaceWithFifo(f.path() / "scheduler.cfg");
                     Append(f, "mervane.cfg", "[autostart]=1\n");
                   },
                   0, "scheduler.cfg is a FIFO, not a plain file"},
        // Without them the station still records: said, but no failure.
        FolderCase{"MissingCalibration", [](const TempFolder& f) { fs::remove(f.path() / "CAL00002.prn"); }, 0,
                   "warning  no calibration file "},
        FolderCase{"MissingTimeTableWithThePowerOnStart",
                   [](const TempFolder& f) {
                     fs::remove(f.path() / "scheduler.cfg");
                     Append(f, "mervane.cfg", "[mmode]=3\n[autostart]=1\n");
                   },
                   0, "warning  time table "},
        // Nothing ever starts a measurement.
        FolderCase{"EveryEntryOnlySetsTheMode",
                   [](const TempFolder& f) { f.write("scheduler.cfg", "08:00:00,1,0\n18:00:00,0,0\n"); }, 1,
                   "scheduler.cfg: none of its 2 entries measures (mode 1, 2 or 3) or starts an overview (mode 8), "
                   "each only sets the mode: the station never records\n"},
        FolderCase{"IdleWithoutTimeTableOrPowerOnStart",
                   [](const TempFolder& f) {
                     fs::remove(f.path() / "scheduler.cfg");
                     Append(f, "mervane.cfg", "[mmode]=0\n[autostart]=0\n");
                   },
                   1,
                   "FAILED   no time-table entry and [autostart]=0: nothing starts a measurement, the station never "
                   "records\n"},
        FolderCase{"LoneEndOfDayEntry", [](const TempFolder& f) { f.write("scheduler.cfg", "24:00:00,1,3\n"); }, 1,
                   "FAILED   no time-table entry and [autostart]=0: nothing starts a measurement, the station never "
                   "records\n"},
        FolderCase{"LoneEndOfDayEntryIsNamed", [](const TempFolder& f) { f.write("scheduler.cfg", "24:00:00,1,3\n"); },
                   1, "scheduler.cfg line 1 has a time beyond 23:59:59, ignored: 24:00:00,1,3\n"},
        // The line carries 11,520 bytes/s: (11520 - 40) / 4 = 2870 samples/s at 40 sweeps/s.
        FolderCase{"ProgramBeyondTheLine", [](const TempFolder& f) { f.write("FRQ00002.CFG", Program(200, 40)); }, 0,
                   "FRQ00002.CFG: 200 channels x 40 sweeps/s = 8000 samples/s, more than the receiver's line "
                   "carries: at most 2870 samples/s at 40 sweeps/s (115,200 baud carry 11,520 bytes/s; 4 bytes a "
                   "sample, 1 a sweep)\n"},
        FolderCase{"ProgramJustBeyondTheLine", [](const TempFolder& f) { f.write("FRQ00002.CFG", Program(72, 40)); },
                   0, "72 channels x 40 sweeps/s = 2880 samples/s, more than the receiver's line carries"}),
    [](const auto& info) { return std::string(info.param.name); });

// A TCP socket on 127.0.0.1 at a port the system chose: listening, or
// closed again to leave a port that was free a moment ago.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listen) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        (!listen || ::listen(socket_, 1) == 0) &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
    if (!listen) ::close(std::exchange(socket_, -1));
  }
  ~LoopbackSocket() {
    if (socket_ >= 0) ::close(socket_);
  }
  std::string port() const { return std::to_string(port_); }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(StationFolder, NamesTheStatusPageAndWhatKeepsItFromListening) {
  const LoopbackSocket taken(true), free(false);
  struct Case {
    std::string settings;
    std::vector<std::string> lines;  // each a whole line of the report
  };
  const std::string page = "status page http://127.0.0.1:" + free.port() + "/ ([httpport]=" + free.port();
  const std::string restart = "; read at start-up: a change takes effect when the station starts again";
  const std::string base = station_.read("mervane.cfg");
  const auto baseLines = std::count(base.begin(), base.end(), '\n');
  const Case cases[] = {
      {"[httpport]=" + free.port() + "\n", {"ok       " + page + ", [httpbind]=127.0.0.1)" + restart}},
      {"[httpport]=" + taken.port() + "\n",
       {"warning  status page http://127.0.0.1:" + taken.port() + "/ ([httpport]=" + taken.port() +
        ", [httpbind]=127.0.0.1) cannot listen: Address already in use"}},
      {"[httpport]=" + free.port() + "\n[httpbind]=0.0.0.0\n",
       {"ok       " + page + ", [httpbind]=0.0.0.0)" + restart,
        "warning  status page on 0.0.0.0: every machine that reaches this address sees the station, without a "
        "password; 127.0.0.1 with a tunnel or a proxy keeps it to this machine"}},
      {"[httpport]=" + free.port() + "\n[httpnames]=station.example.org,spectro\n",
       {"ok       status page answers under IP addresses, localhost, this machine's host name and "
        "[httpnames]=station.example.org,spectro"}},
      {"[httpport]=" + free.port() + "\n[httpnames]=station.example.org:80\n",
       {"warning  " + (station_.path() / "mervane.cfg").string() + " line " + std::to_string(baseLines + 2) +
        ": [httpnames]=station.example.org:80 is not a list of host names (letters, digits, '-' and '.') "
        "separated by commas: the station keeps [httpnames] empty"}},
      {"[httpport]=" + free.port() + "\n[httpbind]=192.0.2.1\n",
       {"warning  status page http://192.0.2.1:" + free.port() + "/ ([httpport]=" + free.port() +
        ", [httpbind]=192.0.2.1) cannot listen: Cannot assign requested address"}},
  };
  for (const Case& c : cases) {
    station_.write("mervane.cfg", base + c.settings);
    std::ostringstream out;
    EXPECT_EQ(CheckStation(station_.path(), out), 0) << out.str();
    for (const std::string& line : c.lines) EXPECT_NE(out.str().find(line + "\n"), std::string::npos) << line << "\n" << out.str();
  }
}

TEST_F(StationFolder, WarnsOfAnUnsynchronizedClockAndSaysHowToMendIt) {
  struct Case {
    const char* name;
    std::optional<ClockState> clock;
    const char* finding;
  };
  const Case cases[] = {
      {"synchronized", ClockState{true, 0.012, 0.001}, "ok       PC clock synchronized, off by at most 12 ms\n"},
      {"unsynchronized", ClockState{false, 16, 16},
       "warning  PC clock not synchronized: time stamps may be off by up to 16 s; install and enable a time "
       "service: chrony (apt install chrony) or systemd-timesyncd (apt install systemd-timesyncd; timedatectl "
       "set-ntp true)\n"},
      {"unknown", std::nullopt, "warning  PC clock: the kernel does not tell whether it is synchronized\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // A clock is no reason the station could not record.
    EXPECT_EQ(CheckStation(station_.path(), out, StartByHand::Impossible, [&] { return c.clock; }), 0) << out.str();
    EXPECT_NE(out.str().find(c.finding), std::string::npos) << out.str();
  }
}

// Where an operator can press Start, a station without an automatic start
// still records: said, but no failure.
TEST_F(StationFolder, WithoutAnAutomaticStartOnlyStartByHandRecords) {
  fs::remove(station_.path() / "scheduler.cfg");
  for (const StartByHand start : {StartByHand::Possible, StartByHand::Impossible}) {
    std::ostringstream out;
    const bool possible = start == StartByHand::Possible;
    EXPECT_EQ(CheckStation(station_.path(), out, start), possible ? 0 : 1) << out.str();
    EXPECT_NE(out.str().find(possible ? "\nwarning  no time-table entry and [autostart]=0: only Start by hand begins "
                                        "a measurement\n"
                                      : "\nFAILED   no time-table entry and [autostart]=0: nothing starts a "
                                        "measurement, the station never records\n"),
              std::string::npos)
        << out.str();
  }
}

TEST_F(StationFolder, AProgramTheLineCarriesDrawsNoWarning) {
  station_.write("FRQ00002.CFG", Program(71, 40));
  std::ostringstream out;
  EXPECT_EQ(CheckStation(station_.path(), out), 0) << out.str();
  EXPECT_NE(out.str().find("FRQ00002.CFG: 71 channels, 40 sweeps per second\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("line carries"), std::string::npos) << out.str();
}

// The port of a running station is its own: the rest is checked as ever.
TEST_F(StationFolder, ARunningStationIsNamedAndTheRestChecked) {
  const LoopbackSocket itsPage(true);
  station_.write("mervane.cfg", station_.read("mervane.cfg") + "[httpport]=" + itsPage.port() + "\n");
  const StationFolderLock running(station_.path());
  ASSERT_TRUE(running.held()) << running.refusal();
  std::ostringstream out;
  EXPECT_EQ(CheckStation(station_.path(), out), 0) << out.str();
  EXPECT_NE(out.str().find("\nok       a station runs here, process " + std::to_string(::getpid()) +
                           ": the port is in use by it\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("serial port"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\nok       status page http://127.0.0.1:" + itsPage.port() + "/ ([httpport]=" +
                           itsPage.port() + ", [httpbind]=127.0.0.1) served by the station running here; read at start-up: a "
                           "change takes effect when the station starts again\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("cannot listen"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("ok       folder " + (station_.path() / "data/").string()), std::string::npos) << out.str();
  station_.write("mervane.cfg", station_.read("mervane.cfg") + "[fitsenable]=0\n");
  std::ostringstream broken;
  EXPECT_EQ(CheckStation(station_.path(), broken), 1) << "a finding beside the running station still counts";
}

// A port another process holds: with a lock that cannot be looked at (put
// in place of a running station's), perhaps the station's own, no failure;
// beside a lock nobody holds, the station could not open it.
TEST_F(StationFolder, APortInUseFailsOnlyWhereNoStationCanBeTold) {
  struct Case {
    const char* lock;  // what stands at mervane.lock
    int status;
    std::string finding;
  };
  const std::string port = "serial port " + port_.devicePath() + " ([rxcomport]=" + port_.devicePath() + ") ";
  const Case cases[] = {
      {"fifo", 0, "\nwarning  " + port + "is in use by another process: cannot tell whether a station runs here ("},
      {"folder", 0, "\nwarning  " + port + "is in use by another process: cannot tell whether a station runs here ("},
      {"none", 1, "\nFAILED   " + port + "cannot be opened: "},
  };
  SerialPort holder;
  ASSERT_TRUE(holder.open(port_.devicePath()));
  const fs::path lock = station_.path() / StationFolderLock::kFileName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    fs::remove_all(lock);
    if (std::string_view(c.lock) == "fifo") ReplaceWithFifo(lock);
    if (std::string_view(c.lock) == "folder") fs::create_directory(lock);
    std::ostringstream out;
    EXPECT_EQ(CheckStation(station_.path(), out), c.status) << out.str();
    EXPECT_NE(out.str().find(c.finding), std::string::npos) << out.str();
  }
}

TEST_F(StationFolder, OpensThePortAndLeavesItClosed) {
  std::ostringstream out;
  ASSERT_EQ(CheckStation(station_.path(), out), 0) << out.str();
  EXPECT_NE(out.str().find("ok       serial port " + port_.devicePath() + " "), std::string::npos) << out.str();
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    EXPECT_NE(fs::read_symlink(entry.path(), error), fs::path(port_.devicePath()));
  }
}

namespace {

// One finding the check must print: the line's status word and a part of it.
struct Expected {
  const char* status;  // "ok", "warning" or "FAILED"
  std::string text;
};

// A station file with mistakes the station would otherwise pass over in
// silence, every finding the check prints about them (each once), and what
// must not be printed.
struct HostileCase {
  const char* name;
  std::string settings;  // the station file after its [rxcomport] line
  std::vector<Expected> findings;
  int status;
  std::vector<std::string> absent;
  std::function<void(const TempFolder&)> prepare = [](const TempFolder&) {};
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileStationFile : public StationFolder, public ::testing::WithParamInterface<HostileCase> {};

const std::string kOutput = "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n[fitsenable]=1\n[filetime]=60\n";
const std::string kRecording = "[frqfile]=FRQ00002.CFG\n" + kOutput;

// The lines of `report` that contain `text`.
std::vector<std::string> LinesWith(const std::string& report, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace

TEST_P(HostileStationFile, EachMistakeIsFoundOnce) {
  const HostileCase& c = GetParam();
  station_.write("mervane.cfg", "[rxcomport]=" + port_.devicePath() + "\n" + c.settings);
  c.prepare(station_);
  std::ostringstream out;
  EXPECT_EQ(CheckStation(station_.path(), out), c.status) << out.str();
  for (const Expected& finding : c.findings) {
    const std::vector<std::string> lines = LinesWith(out.str(), finding.text);
    ASSERT_EQ(lines.size(), 1u) << finding.text << "\n" << out.str();
    EXPECT_TRUE(lines[0].starts_with(finding.status)) << lines[0];
  }
  for (const std::string& text : c.absent) EXPECT_EQ(out.str().find(text), std::string::npos) << text << "\n" << out.str();
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, HostileStationFile,
    ::testing::Values(
        HostileCase{"ANewcomersFirstStation",
                    "[frqfile]=FRQ00002.CFG\n[logpath]=log/\n[datapath]=data\n[lcpath]=lc/\n[ovspath]=ovs/\n"
                    "[fitsenable]=yes\n[filetime]=sixty\n[Instrument]=SILENT\n [mmode]=3\n[agclevel]=999\n"
                    "[uploadurl]=ftp://obs:secret@archive.example.org/in/\n[uploadnetrc]=no-such-netrc\n"
                    "[metricsfile]=no-such-folder/mervane.prom\n",
                    {{"warning", "line 4: [datapath]=data has no closing '/': the station writes these files beside "
                                 "the folder, their names beginning with \"data\""},
                     {"FAILED", "line 7: [fitsenable]=yes is not a whole number from 0 to 1: the station keeps "
                                "[fitsenable]=0; so the station writes no FITS files"},
                     {"FAILED", "line 8: [filetime]=sixty is not a whole number: the station keeps [filetime]=0; so "
                                "the station writes no FITS files"},
                     {"warning", "line 9: [Instrument]=SILENT is not read: the key is written [instrument], in lower "
                                 "case without blanks; the line is ignored, the station keeps [instrument] empty"},
                     {"warning", "line 10: [mmode]=3 has blanks before it; a setting begins at the start of its "
                                 "line: the line is ignored, the station keeps [mmode]=0"},
                     {"warning", "line 11: [agclevel]=999 is outside 0 to 255: the station keeps [agclevel]=100"},
                     {"warning", "[uploadurl] not used: a password belongs in the netrc file, not in the URL"},
                     {"warning", "no-such-netrc not found: the archive will refuse the login"},
                     {"warning", "mervane.prom): its folder "},
                     {"The station", "The station could not record."}},
                    1,
                    {"secret", "[fitsenable] is 0", "[filetime] is 0"}},
        HostileCase{"AProgramNameOfElevenCharacters", "[frqfile]=FRQ0002.CFG\n" + kOutput,
                    {{"FAILED", "line 2: [frqfile]=FRQ0002.CFG has 11 characters: the name must be 12 characters, "
                                "e.g. FRQ00001.CFG; so the station finds no frequency program"}},
                    1,
                    {"FRQ0002.CFG.", "not found"}},
        HostileCase{"AMistypedKey", kRecording + "[instrumnet]=ALPHA\n",
                    {{"warning", "[instrumnet]=ALPHA is no setting of the station file, did you mean [instrument]? "
                                 "Ignored"}},
                    0},
        HostileCase{"FitsFilesSwitchedOff", kRecording + "[fitsenable]=0\n",
                    {{"FAILED", "[fitsenable] is 0, FITS files are written only with 1: the station writes no data"}},
                    1},
        HostileCase{"ATitleOfTwoWords", kRecording + "[titlecomment]=Sun Radio\n",
                    {{"warning", "[titlecomment]=Sun Radio has text after its value, which is ignored: \"Radio\""}},
                    0},
        HostileCase{"AProgramAndCalibrationWithMistakes", kRecording,
                    {{"warning", "FRQ00002.CFG line 4: [0002]=abc,0 has a frequency that does not read: the channel "
                                 "keeps the frequency it had"},
                     {"warning", "FRQ00002.CFG line 5: [0009]=100.0,0 is channel 9, beyond the 3 channels stated "
                                 "before it: ignored"},
                     {"warning", "FRQ00002.CFG line 6: [Target]=Sun has its key in upper case"},
                     {"warning", "FRQ00002.CFG: 1 of its 3 channels have no line (the first: channel 3)"},
                     {"warning", "CAL00002.prn: 1 data lines do not read as channel,c1,c2,c3,c4,c5 (the first: line 3)"},
                     {"warning", "CAL00002.prn holds 2 data lines for the 3 channels of the program"}},
                    0,
                    {},
                    [](const TempFolder& f) {
                      f.write("FRQ00002.CFG", "[number_of_measurements_per_sweep]=3\n[number_of_sweeps_per_second]=4\n"
                                              "[0001]=45.0,0\n[0002]=abc,0\n[0009]=100.0,0\n[Target]=Sun\n");
                      f.write("CAL00002.prn", "heading\n1,0,0,0,0,0\n2,0,0\n");
                    }},
        HostileCase{"ANetrcOthersCanRead",
                    kRecording + "[uploadurl]=ftp://archive.example.org/in/\n[uploadnetrc]=archive.netrc\n",
                    {{"warning", "archive.netrc can be read by other users: chmod 600 it"}},
                    0,
                    {"[uploadurl] not used"},
                    [](const TempFolder& f) {
                      f.write("archive.netrc", "machine archive.example.org login obs password x\n");
                      fs::permissions(f.path() / "archive.netrc", fs::perms(0644));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });
