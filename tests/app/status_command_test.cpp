// `--status` against real stations' traces: the folder's lock held the way
// a station holds it, a real status server on 127.0.0.1, a metrics file
// written by the station's own writer.
#include "app/status_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "service/metrics_file.h"
#include "service/metrics_reader.h"
#include "station/station_lock.h"
#include "support/file_kinds.h"
#include "support/temp_folder.h"
#include "web/status_server.h"

namespace {

// A whole number of seconds, so the casts to time_t further down lose nothing. The expected texts
// derive from it: a sample 1 s earlier is printed as 12:00:04, and the last FITS file 300 s
// earlier as 11:55:05.
constexpr double kTakenAt = 1780315205;  // 2026-06-01 12:00:05 UTC

// The healthy baseline for the status page: the With... functions and TakenAt copy it and spoil
// one fact each or add some, so a changed answer can be traced to that fact. Changing a value here
// changes the lines expected in the table below.
StationSnapshot Snapshot(std::string state) {
  StationSnapshot s;
  s.takenAt = kTakenAt;
  s.instrument = "LPD-1";
  s.measurementState = std::move(state);
  s.program = "FRQ00001.CFG";
  s.receiverConnected = true;
  // An age, not a time: the sample lies at 12:00:04.75 and is printed as 12:00:04. Read 2 s after
  // the snapshot it is 2.25 s old, shown as "2 s ago".
  s.lastSampleAge = 0.25;
  s.filesToday = 12;
  // 41 shifted by 20 bits is 41 MiB and 1 shifted by 30 bits is 1 GiB, so 41 / 1024 gives the "4
  // %" of the disk line. The empty last field means that the folder is in place;
  // WithDataFolderMissing fills it.
  s.folders = {{"data", "/srv/station/data", 41u << 20, 1u << 30, ""}};
  // 620 s is 10 min 20 s, printed as "10 min". The false becomes "archive NOT reachable", which by
  // itself does not keep the station from counting as recording.
  s.uploads = StationSnapshot::Uploads{3, 3 << 20, 620, false};
  s.nextEntry = StationSnapshot::TimeTableEntry{"13:00:00", 60, "3", "FRQ00002.CFG"};
  return s;
}

// The same healthy station as the metrics file tells it. State 4 is expected to read as recording
// and 0 as idle, and a lost receiver overrides state 4.
StationMetrics Metrics(int state, bool connected) {
  StationMetrics m;
  m.station = "LPD-1";
  m.measurementState = state;
  m.receiverConnected = connected;
  m.lastSampleTime = kTakenAt - 1;
  m.fitsFiles = 7;
  m.lastFitsTime = kTakenAt - 300;
  // Here the path comes first and the label second, the reverse of the folder entry in Snapshot.
  // Both are plain texts, so a swap would compile and show up only in the printed disk line.
  m.folders = {{"/srv/station/data", "data", 41u << 20, 1u << 30, ""}};
  return m;
}

// A port on 127.0.0.1 that was free a moment ago and on which nothing listens.
std::uint16_t SilentPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which asks the system to pick a free one at bind.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  // getsockname has filled in the port the system picked, in network byte order. The socket was
  // bound but never put into listening, and is closed by now, so a connection to this port finds
  // nobody.
  return ntohs(address.sin_port);
}

// One station folder as `--status` finds it.
struct StatusCase {
  const char* name;
  bool stationRuns;
  // Empty means that no server is started and no port from one goes into the station file.
  std::optional<StationSnapshot> published;  // served by a status server named in the station file
  bool silentPort = false;                   // a port in the station file with nothing behind it
  std::optional<StationMetrics> metrics;     // a metrics file named in the station file
  // Added to kTakenAt to make the "now" handed to the command. A negative value puts the reader's
  // clock behind the figures.
  double secondsAfter = 2;                   // "now", after the figures were taken
  int status;
  // The marks @PORT@, @FOLDER@ and @PID@ stand for values known only when the test runs; the test
  // body fills them in before it compares.
  std::vector<std::string> lines;            // whole lines the output holds
  std::string absent;                        // what it must not hold
};

// GoogleTest finds this overload by the argument's type and names a failing case with it, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class StationStatusTable : public ::testing::TestWithParam<StatusCase> {};

// Builds the folder in the order a station would leave it: lock, then the sources of figures, then
// the station file that names them. Only then does the command run, and its exit status, its lines
// and finally the lock are checked.
TEST_P(StationStatusTable, PrintsTheFactsAndAnswersWithTheExitStatus) {
  const StatusCase& c = GetParam();
  TempFolder folder;
  // The stale number must not count as a running station: NoStationRuns expects the answer from
  // the lock, not from the text. When a station runs, the process line must show the number of the
  // present holder, not 999999.
  folder.write(StationFolderLock::kFileName, "999999\n");  // left by a station that ended
  // Declared outside the branch so that the lock is still held while the command looks. The holder
  // is this very process, which is why @PID@ becomes getpid().
  std::unique_ptr<StationFolderLock> lock;
  if (c.stationRuns) {
    lock = std::make_unique<StationFolderLock>(folder.path());
    ASSERT_TRUE(lock->held()) << lock->refusal();
  }
  std::string settings;
  std::unique_ptr<StatusServer> server;
  if (c.published) {
    // Port 0 lets the system choose, so parallel test runs do not collide. The real number is
    // known only once start() has succeeded, hence the order: start, publish, then write the port
    // into the settings.
    server = std::make_unique<StatusServer>(StatusServerSettings{.port = 0, .hostNames = {}});
    ASSERT_TRUE(server->start());
    server->publish(*c.published);
    settings += "[httpport]=" + std::to_string(server->port()) + "\n";
  }
  // Would add a second [httpport] line if the case also had a published snapshot; no row of the
  // table sets both.
  if (c.silentPort) settings += "[httpport]=" + std::to_string(SilentPort()) + "\n";
  if (c.metrics) {
    // Given relative to the station folder, while the output is expected to name the file by its
    // full path under @FOLDER@.
    settings += "[metricsfile]=metrics/station.prom\n";
    folder.makeFolder("metrics");
    ASSERT_TRUE(MetricsFile(folder.path() / "metrics/station.prom").write(*c.metrics));
    // Sets access and modification time to kTakenAt. The figures of a metrics file are dated by
    // the file's time, so without this step "taken" would show the moment of the test run and the
    // ages would be wrong. The relative name works because the test folder is the current
    // directory.
    const timespec written[2] = {{static_cast<time_t>(kTakenAt), 0}, {static_cast<time_t>(kTakenAt), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "metrics/station.prom", written, 0), 0);
  }
  // Written last, when the ports and file names are known. A case with neither source gets an
  // empty station file, which is what NoFiguresAnywhere needs.
  folder.write("mervane.cfg", settings);

  std::ostringstream out;
  EXPECT_EQ(ShowStationStatus(folder.path(), kTakenAt + c.secondsAfter, out), c.status) << out.str();
  // The newline in front lets the first line be found like the others, as a whole line between two
  // newlines. A mere part of a longer line does not match.
  const std::string text = "\n" + out.str();
  // Taken by value, since the marks are replaced in the copy and the parameter is const.
  for (std::string line : c.lines) {
    const std::string port = server ? std::to_string(server->port()) : "";
    // Replaces the first mark of its kind in the line; the counts 6, 8 and 5 are the lengths of
    // the marks and must follow them if they are renamed.
    if (const std::size_t at = line.find("@PORT@"); at != std::string::npos) line.replace(at, 6, port);
    if (const std::size_t at = line.find("@FOLDER@"); at != std::string::npos) line.replace(at, 8, folder.path().string());
    if (const std::size_t at = line.find("@PID@"); at != std::string::npos) line.replace(at, 5, std::to_string(::getpid()));
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << out.str();
  }
  // An empty text is found at position 0 of every string, so a case without a forbidden text would
  // fail here if it were not skipped.
  if (!c.absent.empty()) {
    EXPECT_EQ(text.find(c.absent), std::string::npos) << out.str();
  }
  // The test's own lock has to go first; after that the new lock can be refused only if the
  // command kept hold of the file. For NoStationRuns the pointer is empty and the reset does
  // nothing.
  lock.reset();
  EXPECT_TRUE(StationFolderLock(folder.path()).held()) << "the probe let go of the lock";
}

StationSnapshot WithUnsynchronizedClock() {
  StationSnapshot s = Snapshot("recording");
  s.clock = StationSnapshot::ClockFacts{false, 16.4, 16};
  s.serialLatencyTimer = 0.016;
  // 43080 s is 11 h 58 min and 43200 s is 12 h; the 3 gaps have a longest of 100 s, printed as 1
  // min 40 s. The text holds 1440 letters, as many as a day has minutes.
  s.coverage = {"2026-06-01", "recording", std::string(1440, 'R'), 43080, 43200, 3, 100, 0, 0};
  return s;
}

StationMetrics MetricsWithSynchronizedClock() {
  StationMetrics m = Metrics(4, true);
  m.clockSynchronized = true;
  // Seconds in the metrics, milliseconds in the output: 0.012 is printed as 12 ms and the 0.001
  // below as 1 ms.
  m.clockMaxErrorSeconds = 0.012;
  m.serialLatencyTimerSeconds = 0.001;
  m.recordedSecondsToday = 3600;
  m.wantedSecondsToday = 3600;
  return m;
}

// The state stays "recording" on purpose: a receiver that is not connected must win over what the
// state claims.
StationSnapshot WithSilentReceiver() {
  StationSnapshot s = Snapshot("recording");
  s.receiverConnected = false;
  s.receiverState = "Receiver silent for 12 s";
  return s;
}

// The data folder the station file names is gone: its files go to the station folder.
StationSnapshot WithDataFolderMissing() {
  StationSnapshot s = Snapshot("recording");
  // The path is now the folder that takes the files instead, and the last field names the one that
  // is gone. The station still records, yet the expected exit status is kStatusNotRecording, so
  // that a caller looking only at the status notices.
  s.folders = {{"data", "/srv/station", 41u << 20, 1u << 30, "data/"}};
  return s;
}

StationMetrics MetricsWithDataFolderMissing() {
  StationMetrics m = Metrics(4, true);
  m.folders = {{"/srv/station", "data", 41u << 20, 1u << 30, "data/"}};
  return m;
}

StationSnapshot WithProgram(std::string program) {
  StationSnapshot s = Snapshot("recording");
  s.program = std::move(program);
  return s;
}

// Moves only the time of the figures, for a value such as 1e15 s that no calendar date can
// sensibly show.
StationSnapshot TakenAt(double takenAt) {
  StationSnapshot s = Snapshot("recording");
  s.takenAt = takenAt;
  return s;
}

// Columns follow StatusCase: name, station runs, snapshot, silent port, metrics, seconds after,
// status, lines, absent text. NoStationRuns publishes figures and still forbids "Figures", so the
// lock decides before they are shown. FreshFigures looks 0.75 s too early and must say "just now",
// while 3 days ahead is refused. In the control character row each bad byte becomes one "?": the
// two bytes c2 9b give two. The literal is split there so that the digit 1 does not join the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Folders, StationStatusTable,
    ::testing::Values(
        StatusCase{"NoStationRuns", false, Snapshot("recording"), false, std::nullopt, 2, kStatusNoStation,
                   {"No station runs in @FOLDER@."}, "Figures"},
        StatusCase{"RecordingOnTheStatusPage", true, Snapshot("recording"), false, std::nullopt, 2, kStatusRecording,
                   {"A station runs in @FOLDER@ (process @PID@).",
                    "Figures from the status page http://127.0.0.1:@PORT@/status.json, taken 2026-06-01 12:00:05 UTC "
                    "(2 s ago):",
                    "  station      LPD-1",
                    "  state        recording",
                    "  program      FRQ00001.CFG",
                    "  receiver     connected",
                    "  last sample  2026-06-01 12:00:04 UTC (2 s ago)",
                    "  files today  12",
                    "  disk         data: 41.0 MiB free of 1.0 GiB (4 %), /srv/station/data",
                    "  uploads      3 files (3.0 MiB) waiting, the oldest for 10 min, archive NOT reachable",
                    "  next entry   13:00:00 UTC, focus code 60, mode 3, FRQ00002.CFG",
                    "The station records."},
                   {}},
        StatusCase{"ClockAndAdapterOnTheStatusPage", true, WithUnsynchronizedClock(), false, std::nullopt, 2,
                   kStatusRecording,
                   {"  PC clock     NOT synchronized: time stamps may be off by up to 16 s",
                    "  serial port  its USB adapter holds bytes up to 16 ms (latency_timer)",
                    "  today        recorded 11 h 58 min of 12 h wanted, 3 gaps, longest 1 min 40 s",
                    "The station records."},
                   {}},
        StatusCase{"ClockAndAdapterInTheMetricsFile", true, std::nullopt, false, MetricsWithSynchronizedClock(), 3,
                   kStatusRecording,
                   {"  PC clock     synchronized, off by at most 12 ms",
                    "  serial port  its USB adapter holds bytes up to 1 ms (latency_timer)",
                    "  today        recorded 1 h of 1 h wanted, no gaps"},
                   {}},
        StatusCase{"IdleOnTheStatusPage", true, Snapshot("idle"), false, std::nullopt, 2, kStatusNotRecording,
                   {"  state        idle", "The station does not record: it is idle."},
                   {}},
        StatusCase{"StatusPageFiguresThatAreOld", true, Snapshot("recording"), false, std::nullopt, 600,
                   kStatusNotRecording,
                   {"The station does not record: its figures are 10 min old, the station may hang."},
                   {}},
        // `now` counts whole seconds: figures of this very second seem to lie a little ahead.
        StatusCase{"FreshFigures", true, Snapshot("recording"), false, std::nullopt, -0.75, kStatusRecording,
                   {"Figures from the status page http://127.0.0.1:@PORT@/status.json, taken 2026-06-01 12:00:05 UTC "
                    "(just now):",
                    "The station records."},
                   "in 0 s"},
        StatusCase{"FiguresFromTheFuture", true, Snapshot("recording"), false, std::nullopt, -3 * 86400.0,
                   kStatusNotRecording,
                   {"The station does not record: its figures are dated 3 days ahead of this machine's clock, so "
                    "they cannot be trusted."},
                   {}},
        StatusCase{"FiguresAtAnImpossibleTime", true, TakenAt(1e15), false, std::nullopt, 2, kStatusNotRecording,
                   {"The station does not record: its figures carry an impossible time."},
                   "The station records."},
        StatusCase{"SilentReceiverOnTheStatusPage", true, WithSilentReceiver(), false, std::nullopt, 2,
                   kStatusNotRecording,
                   {"  receiver     NOT connected (Receiver silent for 12 s)",
                    "The station does not record: its receiver is not connected."},
                   {}},
        StatusCase{"MissingFolderOnTheStatusPage", true, WithDataFolderMissing(), false, std::nullopt, 2,
                   kStatusNotRecording,
                   {"  WARNING      the data folder data/ is missing; its files go to /srv/station",
                    "The station records, with a warning: the data folder data/ is missing; its files go to "
                    "/srv/station."},
                   "The station records.\n"},
        StatusCase{"MissingFolderInTheMetricsFile", true, std::nullopt, false, MetricsWithDataFolderMissing(), 3,
                   kStatusNotRecording,
                   {"The station records, with a warning: the data folder data/ is missing; its files go to "
                    "/srv/station."},
                   {}},
        StatusCase{"ControlCharactersInANameNeverReachTheTerminal", true, WithProgram("FRQ\x1b]0;x\x07\xc2\x9b" "1"),
                   false, std::nullopt, 2, kStatusRecording, {"  program      FRQ?]0;x???1"}, "\x1b"},
        StatusCase{"MetricsFileWithoutAPort", true, std::nullopt, false, Metrics(4, true), 3, kStatusRecording,
                   {"Figures from the metrics file @FOLDER@/metrics/station.prom, taken 2026-06-01 12:00:05 UTC "
                    "(3 s ago):",
                    "  station      LPD-1",
                    "  state        recording (measurement state 4)",
                    "  receiver     connected",
                    "  last sample  2026-06-01 12:00:04 UTC (4 s ago)",
                    "  files        7 FITS files since the start, the last 2026-06-01 11:55:05 UTC (5 min ago)",
                    "  disk         data: 41.0 MiB free of 1.0 GiB (4 %), /srv/station/data",
                    "The station records."},
                   "next entry"},
        StatusCase{"MetricsFileOfAStationWithoutReceiver", true, std::nullopt, false, Metrics(4, false), 3,
                   kStatusNotRecording,
                   {"  receiver     NOT connected", "The station does not record: its receiver is not connected."},
                   {}},
        StatusCase{"SilentStatusPageFallsBackToTheMetricsFile", true, std::nullopt, true, Metrics(0, true), 3,
                   kStatusNotRecording,
                   {"  state        idle (measurement state 0)", "The station does not record: it is idle."},
                   {}},
        StatusCase{"NoFiguresAnywhere", true, std::nullopt, false, std::nullopt, 2, kStatusNotRecording,
                   {"It shows its figures nowhere: its station file names no status page ([httpport]) and no "
                    "metrics file ([metricsfile]).",
                    "The station's state is unknown."},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationStatus, ASilentStatusPageIsNamed) {
  TempFolder folder;
  // Held until the end of the test; without it the answer would be that no station runs, and the
  // page would not come up.
  const StationFolderLock lock(folder.path());
  const std::uint16_t port = SilentPort();
  folder.write("mervane.cfg", "[httpport]=" + std::to_string(port) + "\n");
  std::ostringstream out;
  EXPECT_EQ(ShowStationStatus(folder.path(), kTakenAt, out), kStatusNotRecording);
  // The text is checked up to the colon only, as the reason that follows comes from the failed
  // connection and may differ between systems.
  EXPECT_NE(out.str().find("The status page http://127.0.0.1:" + std::to_string(port) + "/status.json does not "
                           "answer: "),
            std::string::npos)
      << out.str();
}

// Something put in place of the lock file of a running station takes any
// lock: whether a station runs there cannot be told, and is never denied.
TEST(StationStatus, ALockFileReplacedWhileTheStationRunsIsNamedByItsKind) {
  const struct {
    const char* kind;
    std::function<void(const std::filesystem::path&)> replace;
  } cases[] = {{"a FIFO", [](const std::filesystem::path& name) { ReplaceWithFifo(name); }},
               {"a folder", [](const std::filesystem::path& name) {
                  // The name has to be freed first, since create_directory does not replace a
                  // file. The lock object stays alive meanwhile, as for a station that goes on
                  // running.
                  std::filesystem::remove(name);
                  std::filesystem::create_directory(name);
                }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempFolder folder;
    const StationFolderLock lock(folder.path());
    ASSERT_TRUE(lock.held()) << lock.refusal();
    c.replace(folder.path() / StationFolderLock::kFileName);
    std::ostringstream out;
    EXPECT_EQ(ShowStationStatus(folder.path(), kTakenAt, out), kStatusNotRecording);
    // Compares the whole output, so no figures and no second sentence may follow. The status is
    // kStatusNotRecording, not kStatusNoStation, because the question stays open.
    EXPECT_EQ(out.str(), "Cannot tell whether a station runs in " + folder.path().string() + ": " +
                             (folder.path() / StationFolderLock::kFileName).string() + " is " + c.kind +
                             ", not a plain file\n");
  }
}

// What the station writes, read back; and what no station writes, passed over.
TEST(MetricsReader, ReadsBackWhatTheStationWritesAndNothingElse) {
  StationMetrics written = Metrics(4, true);
  written.uploadQueueFiles = 2;
  written.archiveReachable = false;
  const std::optional<StationMetrics> read = ReadMetrics(FormatMetrics(written));
  // Must stop the test here, as the lines below dereference the result.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->station, "LPD-1");
  EXPECT_EQ(read->measurementState, 4);
  EXPECT_TRUE(read->receiverConnected);
  // Exact equality: 1780315204 has ten digits, so a writer that kept only six would fail.
  EXPECT_EQ(read->lastSampleTime, written.lastSampleTime);
  EXPECT_EQ(read->fitsFiles, 7u);
  ASSERT_EQ(read->folders.size(), 1u);
  EXPECT_EQ(read->folders[0].name, "/srv/station/data");
  EXPECT_EQ(read->folders[0].freeBytes, written.folders[0].freeBytes);
  // Compared as an optional, so a metric that was lost on the way fails just as a wrong number
  // does.
  EXPECT_EQ(read->uploadQueueFiles, std::optional<std::uint64_t>(2));
  EXPECT_EQ(read->archiveReachable, std::optional<bool>(false));

  struct Case {
    const char* text;
    // Empty when the text yields no metrics at all, which is so whenever it has no usable
    // measurement state.
    std::optional<int> state;
  };
  // The first usable state wins, 6 before 4. A negative number, NaN, a fraction and an unclosed
  // label are passed over line by line, not taken as the end of the text: after 1e400, too large
  // for a double, the 3 still counts, carriage return included.
  const Case cases[] = {
      {"", std::nullopt},
      {"mervane_receiver_connected 1\n", std::nullopt},
      {"mervane_measurement_state{station=\"a\"} 6\nmervane_measurement_state{station=\"b\"} 4\n", 6},
      {"mervane_measurement_state -1\nmervane_measurement_state NaN\nmervane_measurement_state 2.5\n", std::nullopt},
      {"mervane_measurement_state{station=\"unclosed} 4\n", std::nullopt},
      {"mervane_measurement_state 1e400\r\nmervane_measurement_state 3\r\n", 3},
  };
  for (const Case& c : cases) {
    const std::optional<StationMetrics> m = ReadMetrics(c.text);
    EXPECT_EQ(m ? std::optional<int>(m->measurementState) : std::nullopt, c.state) << c.text;
  }
  // The state line is needed for a result to exist at all. The 1000 folders have different names,
  // and the reader is expected to keep exactly kMaxMetricsFolders of them and still accept the
  // text.
  std::string manyFolders = "mervane_measurement_state 4\n";
  for (int i = 0; i < 1000; ++i) manyFolders += "mervane_disk_free_bytes{folder=\"/f" + std::to_string(i) + "\"} 1\n";
  EXPECT_EQ(ReadMetrics(manyFolders)->folders.size(), kMaxMetricsFolders);
}

// A wildcard address is for listening, not for connecting, so it is turned into the loopback of
// its own family. The brackets keep the colons of an IPv6 address apart from the one before the
// port, which is written even when it is 80.
TEST(StatusPageUrl, ReachesAWildcardOnItsLoopbackAndBracketsIpv6) {
  EXPECT_EQ(StatusPageUrl("127.0.0.1", 8080, "/status.json"), "http://127.0.0.1:8080/status.json");
  EXPECT_EQ(StatusPageUrl("0.0.0.0", 80, "/"), "http://127.0.0.1:80/");
  EXPECT_EQ(StatusPageUrl("::", 8080, "/"), "http://[::1]:8080/");
  EXPECT_EQ(StatusPageUrl("192.168.1.20", 8080, "/"), "http://192.168.1.20:8080/");
  EXPECT_EQ(StatusPageUrl("fd00::5", 8080, "/"), "http://[fd00::5]:8080/");
}

}  // namespace
