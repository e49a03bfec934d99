// The metrics file read back as a collector reads it, and served by a real
// node exporter where one is installed.
#include "service/metrics_file.h"
#include "service/metrics_reader.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/prometheus_text.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a fixed set of station figures as a metrics file and reads it back with the test parser,
// with the program's own reader and through a node exporter. Most tests start from these figures
// and change a few. What is compared is either the text from FormatMetrics or the file that
// MetricsFile leaves, written at once by write() or at its period by update(). Series are looked
// up by their full name with labels, which Series() builds for this station.
StationMetrics Recording() {
  StationMetrics m;
  // The quotes in the name make each series of this station depend on label values being escaped.
  m.station = "LPD-1 \"A\"";
  m.measurementState = 4;
  m.receiverConnected = true;
  m.sweeps = 1200;
  m.samplesNotHex = 2;
  m.fitsFiles = 12;
  m.lastFitsTime = 1797163200.5;
  // The fractions .25 and .5 are exact in binary, so the values read back can be compared for
  // equality.
  m.lastSampleTime = 1797163260.25;
  // The third name holds a quote, a backslash and a line feed, the three characters that the text
  // format escapes in label values. The empty name is the working folder.
  m.folders = {{"data/", "data", 41u << 20, {}}, {"", "log", 7u << 20, {}}, {"odd \"x\"\\\n/", "overview", 1, {}}};
  m.logErrors = 1;
  m.logWarnings = 3;
  m.logInfos = 40;
  m.recordedSecondsToday = 41700;
  m.wantedSecondsToday = 43200;
  m.gapsToday = 3;
  m.longestGapSecondsToday = 100;
  // Four sweeps for each second: 41700 s give 166800 stored, and 43200 s give 172800 expected.
  m.sweepsStoredToday = 166800;
  m.sweepsExpectedToday = 172800;
  return m;
}

// The full name of a series of the Recording() station: its station label, then `labels`.
std::string Series(const std::string& name, const std::string& labels = {}) {
  // Gives the key as it stands in the file, with the escapes kept. `labels` must come already
  // escaped and in the order of the file, since keys are compared as text.
  return name + "{station=\"LPD-1 \\\"A\\\"\"" + (labels.empty() ? "" : ",") + labels + "}";
}

class MetricsFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  // Members are built in the order they are declared: the path needs the folder and the file needs
  // the path, so this order must stay.
  fs::path path_ = folder_.path() / "mervane.prom";
  MetricsFile file_{path_};
};

}  // namespace

TEST_F(MetricsFileTest, ReadsBackWithNamesTypesAndValues) {
  ASSERT_TRUE(file_.write(Recording()));
  const ParsedMetrics parsed = Parse(ReadFile(path_));
  EXPECT_TRUE(parsed.errors.empty()) << ::testing::PrintToString(parsed.errors);
  const std::map<std::string, std::string> types = {
      {"mervane_build_info", "gauge"},
      {"mervane_measurement_state", "gauge"},
      {"mervane_receiver_connected", "gauge"},
      {"mervane_last_sample_timestamp_seconds", "gauge"},
      {"mervane_sweeps_total", "counter"},
      {"mervane_samples_not_hex_total", "counter"},
      {"mervane_fits_files_total", "counter"},
      {"mervane_fits_write_failures_total", "counter"},
      {"mervane_last_fits_timestamp_seconds", "gauge"},
      {"mervane_data_loss_restarts_total", "counter"},
      {"mervane_receiver_resets_total", "counter"},
      {"mervane_serial_line_losses_total", "counter"},
      {"mervane_disk_free_bytes", "gauge"},
      {"mervane_log_messages_total", "counter"},
      {"mervane_recorded_seconds_today", "gauge"},
      {"mervane_wanted_seconds_today", "gauge"},
      {"mervane_gaps_today", "gauge"},
      {"mervane_longest_gap_seconds_today", "gauge"},
      {"mervane_sweeps_stored_today", "gauge"},
      {"mervane_sweeps_expected_today", "gauge"},
  };
  // The whole map is compared, so a metric added, dropped or given another type fails here. Upload
  // and clock metrics are absent because Recording() does not set their figures.
  EXPECT_EQ(parsed.types, types);
  // Folders by absolute path, from the working folder as the writers take them.
  const std::string here = fs::current_path().string();
  // Counters that Recording() leaves alone, such as the write failures, are expected as 0 and not
  // left out. A folder's closing slash goes: "data/" becomes the working folder's path with
  // "/data", and the empty name becomes that path alone.
  const std::map<std::string, double> expected = {
      {Series("mervane_build_info", "version=\"1.25\""), 1},
      {Series("mervane_measurement_state"), 4},
      {Series("mervane_receiver_connected"), 1},
      {Series("mervane_last_sample_timestamp_seconds"), 1797163260.25},
      {Series("mervane_sweeps_total"), 1200},
      {Series("mervane_samples_not_hex_total"), 2},
      {Series("mervane_fits_files_total"), 12},
      {Series("mervane_fits_write_failures_total"), 0},
      {Series("mervane_last_fits_timestamp_seconds"), 1797163200.5},
      {Series("mervane_data_loss_restarts_total"), 0},
      {Series("mervane_receiver_resets_total"), 0},
      {Series("mervane_serial_line_losses_total"), 0},
      {Series("mervane_disk_free_bytes", "folder=\"" + here + "/data\",role=\"data\""), 41 << 20},
      {Series("mervane_disk_free_bytes", "folder=\"" + here + "\",role=\"log\""), 7 << 20},
      {Series("mervane_disk_free_bytes", "folder=\"" + here + "/odd \\\"x\\\"\\\\\\n\",role=\"overview\""), 1},
      {Series("mervane_log_messages_total", "level=\"error\""), 1},
      {Series("mervane_log_messages_total", "level=\"warning\""), 3},
      {Series("mervane_log_messages_total", "level=\"info\""), 40},
      {Series("mervane_recorded_seconds_today"), 41700},
      {Series("mervane_wanted_seconds_today"), 43200},
      {Series("mervane_gaps_today"), 3},
      {Series("mervane_longest_gap_seconds_today"), 100},
      {Series("mervane_sweeps_stored_today"), 166800},
      {Series("mervane_sweeps_expected_today"), 172800},
  };
  // Exact equality also asks for enough digits: 1797163260.25 needs twelve, and would not survive
  // being printed with six.
  EXPECT_EQ(parsed.samples, expected);
}

TEST_F(MetricsFileTest, UploadFiguresOnlyForAStationThatUploads) {
  StationMetrics m = Recording();
  m.uploadQueueFiles = 3;
  m.uploadQueueBytes = 3 << 20;
  m.uploadOldestWaitingSeconds = 620;
  m.uploadFailures = 1;
  m.archiveReachable = false;
  m.lastUploadTime = 1797163100;
  const ParsedMetrics parsed = Parse(FormatMetrics(m));
  EXPECT_TRUE(parsed.errors.empty()) << ::testing::PrintToString(parsed.errors);
  EXPECT_EQ(parsed.samples.at(Series("mervane_upload_queue_files")), 3);
  EXPECT_EQ(parsed.samples.at(Series("mervane_upload_queue_bytes")), 3 << 20);
  EXPECT_EQ(parsed.samples.at(Series("mervane_upload_oldest_waiting_seconds")), 620);
  EXPECT_EQ(parsed.samples.at(Series("mervane_upload_failures_total")), 1);
  // An archive known to be out of reach is written as 0; the series is left out just when nothing
  // is known.
  EXPECT_EQ(parsed.samples.at(Series("mervane_archive_reachable")), 0);
  EXPECT_EQ(parsed.samples.at(Series("mervane_last_upload_timestamp_seconds")), 1797163100);
  EXPECT_FALSE(Parse(FormatMetrics(Recording())).types.contains("mervane_upload_queue_files"));
}

TEST_F(MetricsFileTest, ClockFiguresOnlyOnceTheKernelWasAskedAndReadBack) {
  StationMetrics m = Recording();
  m.clockSynchronized = false;
  m.clockMaxErrorSeconds = 16.5;
  m.clockEstimatedErrorSeconds = 16;
  m.serialLatencyTimerSeconds = 0.016;
  const std::string text = FormatMetrics(m);
  const ParsedMetrics parsed = Parse(text);
  EXPECT_TRUE(parsed.errors.empty()) << ::testing::PrintToString(parsed.errors);
  EXPECT_EQ(parsed.samples.at(Series("mervane_clock_synchronized")), 0);
  EXPECT_EQ(parsed.samples.at(Series("mervane_clock_max_error_seconds")), 16.5);
  EXPECT_EQ(parsed.samples.at(Series("mervane_clock_estimated_error_seconds")), 16);
  EXPECT_EQ(parsed.samples.at(Series("mervane_serial_latency_timer_seconds")), 0.016);
  // The way back into StationMetrics, through the program's reader instead of the test parser.
  const std::optional<StationMetrics> read = ReadMetrics(text);
  ASSERT_TRUE(read);
  // The field is optional, and an empty one does not equal false, so this also proves that the
  // value was read.
  EXPECT_EQ(read->clockSynchronized, false);
  EXPECT_EQ(read->clockMaxErrorSeconds, 16.5);
  EXPECT_EQ(read->serialLatencyTimerSeconds, 0.016);
  // Without the clock figures their metrics are missing altogether; a 0 would claim a clock known
  // to be unsynchronized.
  const ParsedMetrics unasked = Parse(FormatMetrics(Recording()));
  EXPECT_FALSE(unasked.types.contains("mervane_clock_synchronized"));
  EXPECT_FALSE(unasked.types.contains("mervane_serial_latency_timer_seconds"));
}

TEST_F(MetricsFileTest, ReplacedWholeAtTheCycleRateWithTheCounterMoving) {
  StationMetrics m = Recording();
  const MetricsFile::TimePoint start{};
  // The first update writes at once, although the time given is the clock's zero point.
  file_.update(start, m);
  // Being held open keeps the old file's inode in use after the rename, so its number cannot be
  // given to the new file and the comparison below holds.
  std::ifstream heldOpen(path_);  // a reader that opened the old file
  struct stat first {};
  ASSERT_EQ(::stat(path_.c_str(), &first), 0);

  m.sweeps = 1240;
  file_.update(start + 1s, m);  // too soon: the file stays
  EXPECT_EQ(Parse(ReadFile(path_)).samples.at(Series("mervane_sweeps_total")), 1200);
  // Exactly one period after the last write is enough. The call that came too soon must not have
  // moved the starting point, or this one would be a second short and skipped.
  file_.update(start + MetricsFile::kPeriod, m);
  EXPECT_EQ(Parse(ReadFile(path_)).samples.at(Series("mervane_sweeps_total")), 1240);

  struct stat second {};
  ASSERT_EQ(::stat(path_.c_str(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino);  // a new file renamed over, not the old one rewritten
  // The open stream still leads to the replaced file, so a reader caught in the middle gets the
  // old figures whole.
  const std::string old(std::istreambuf_iterator<char>(heldOpen), {});
  EXPECT_EQ(Parse(old).samples.at(Series("mervane_sweeps_total")), 1200);
  EXPECT_TRUE(Parse(old).errors.empty());
  // Nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(MetricsFileTest, AFileThatCannotBeWrittenLeavesTheOldOne) {
  ASSERT_TRUE(file_.write(Recording()));
  // The folder does not exist, and write() reports failure instead of creating it.
  MetricsFile elsewhere(folder_.path() / "missing" / "mervane.prom");
  EXPECT_FALSE(elsewhere.write(Recording()));
  // Built without a path, the writer has nowhere to write and says so by returning false.
  MetricsFile off;
  EXPECT_FALSE(off.write(Recording()));
  EXPECT_TRUE(Parse(ReadFile(path_)).errors.empty());
}

namespace {

// The port stays 0 in the zeroed address, which asks the kernel to choose a free one; getsockname
// then tells which. The socket is closed again so that the exporter can bind that port.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// Fetches the page with Python as the HTTP client. A refused connection gives an empty string,
// with the error text discarded, so a caller can simply try again until the exporter listens.
std::string Scrape(int port) {
  const std::string command = "python3 -c \"import urllib.request,sys; sys.stdout.write(urllib.request.urlopen("
                              "'http://127.0.0.1:" + std::to_string(port) + "/metrics', timeout=5).read().decode())\" 2>/dev/null";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // The buffer has no terminating zero, so exactly the n bytes read are appended.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

}  // namespace

// Two stations on one machine write their files into the collector's one
// folder: the collector serves both without a scrape error, every series of
// each file once, told apart by the station label.
TEST_F(MetricsFileTest, TwoStationsServedByOneNodeExportersTextfileCollector) {
  constexpr char kExporter[] = "/usr/bin/prometheus-node-exporter";
  if (!fs::exists(kExporter)) GTEST_SKIP() << kExporter << " is not installed";
  StationMetrics m = Recording();
  const MetricsFile::TimePoint start{};
  file_.update(start, m);
  StationMetrics other = Recording();
  other.station = "OTHER";
  other.sweeps = 7;
  // The log folder is the same as the first station's, so those two series differ in their station
  // label alone.
  other.folders = {{"/srv/other/data/", "data", 5, {}}, {"", "log", 7u << 20, {}}};
  // The collector takes up files that end in .prom, so the second station needs that ending and a
  // name of its own.
  ASSERT_TRUE(MetricsFile(folder_.path() / "other.prom").write(other));
  // 24 series for the first station and 23 for the second, which has one folder fewer: 47 must be
  // served.
  const std::size_t written = Parse(FormatMetrics(m)).samples.size() + Parse(FormatMetrics(other)).samples.size();

  const int port = FreePort();
  // With the default collectors and the exporter's own metrics off, the page holds little besides
  // the two files.
  ChildProcess exporter(kExporter, {"--web.listen-address=127.0.0.1:" + std::to_string(port),
                                    "--web.disable-exporter-metrics", "--collector.disable-defaults",
                                    "--collector.textfile", "--collector.textfile.directory=" + folder_.path().string()});
  ASSERT_TRUE(exporter.running());
  ParsedMetrics served;
  // Takes the station's name in its escaped form. The result is -1 while the series is missing,
  // which no sweep count can be, so a failed scrape is not taken for a value.
  const auto sweepsOf = [&served](const std::string& station) {
    const auto found = served.samples.find("mervane_sweeps_total{station=\"" + station + "\"}");
    return found == served.samples.end() ? -1.0 : found->second;
  };
  // The exporter needs a moment before it listens, hence the repeated scrapes. The last one stays
  // in `served` for the checks that follow.
  ASSERT_TRUE(WaitUntil([&] { served = Parse(Scrape(port)); return sweepsOf("LPD-1 \\\"A\\\"") == 1200; }, 15s));
  EXPECT_TRUE(served.errors.empty()) << ::testing::PrintToString(served.errors);
  EXPECT_EQ(sweepsOf("OTHER"), 7);
  // The collector reports a file it cannot parse, or series it collected twice, here.
  EXPECT_EQ(served.samples.at("node_textfile_scrape_error"), 0);
  std::size_t mervaneSeries = 0;
  // Adds 1 for each name with the prefix, which leaves out the collector's own node_ series.
  for (const auto& [series, value] : served.samples) mervaneSeries += series.starts_with("mervane_");
  EXPECT_EQ(mervaneSeries, written) << "a series lost as a duplicate";

  m.sweeps = 1240;
  // The running exporter reads the folder anew at each scrape, so the replaced file shows up
  // without a restart.
  file_.update(start + MetricsFile::kPeriod, m);
  EXPECT_TRUE(WaitUntil([&] { served = Parse(Scrape(port)); return sweepsOf("LPD-1 \\\"A\\\"") == 1240; }, 15s));
}
