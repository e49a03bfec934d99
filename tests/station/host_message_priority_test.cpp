// Each part gives its host messages their level where it writes them: a
// station whose standard error is the service journal's stream shows that
// level as the journal priority of the line, and the metrics file counts the
// lines by it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "support/prometheus_text.h"
#include "support/station_fixture.h"

namespace {

// JOURNAL_STREAM naming the stream standard error is now (captured by the
// test), as the service manager sets it for a service's journal stream.
std::string StandardErrorStream() {
  struct stat status {};
  ::fstat(STDERR_FILENO, &status);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

class HostMessagePriority;

// One message, the part that writes it, and how a station comes to say it.
struct PriorityCase {
  const char* name;
  const char* stationFileExtra;
  void (*provoke)(HostMessagePriority&);
  const char* text;      // the message, or a part of it
  const char* priority;  // the journal's prefix for its level

  friend void PrintTo(const PriorityCase& c, std::ostream* out) { *out << c.name; }
};

class HostMessagePriority : public StationFixture, public ::testing::WithParamInterface<PriorityCase> {
 public:
  // The fixture's steps, for the cases' provoke functions.
  Station& station() { return StationFixture::station(); }
  void Receive(std::string_view bytes) { receive(bytes); }
  void Ticks(int count) { ticks(count); }
  void Load(const std::string& name, const std::string& program) {
    LoadProgram(station(), gui_, folder_, program, name);
  }
  void Write(const std::string& name, const std::string& text) { folder_.write(name, text); }
};

// The journal's lines by their priority prefix ("<3>", "<4>", "<6>"), and
// the prefix of the first line that holds `text`.
struct JournalLines {
  std::map<std::string, double> counts;
  std::string priorityOf;

  JournalLines(const std::string& journal, std::string_view text) {
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
      const std::string prefix = line.substr(0, 3);
      ++counts[prefix];
      if (priorityOf.empty() && line.find(text) != std::string::npos) priorityOf = prefix;
    }
  }
};

}  // namespace

TEST_P(HostMessagePriority, ReachesTheJournalAndTheCountsWithItsLevel) {
  const PriorityCase& c = GetParam();
  writeStationFile(std::string(kStationFile) + "[metricsfile]=station.prom\n" + c.stationFileExtra);
  ::testing::internal::CaptureStderr();
  ::setenv("JOURNAL_STREAM", StandardErrorStream().c_str(), 1);
  Station& s = makeStation();
  readyWithSmallProgram(s);
  c.provoke(*this);
  // Past the metrics file's period, with the station settled: its last
  // write counts every line.
  ticks(100);
  ::unsetenv("JOURNAL_STREAM");
  const std::string journal = ::testing::internal::GetCapturedStderr();

  JournalLines lines(journal, c.text);
  EXPECT_EQ(lines.priorityOf, c.priority) << journal;
  for (const auto& [prefix, count] : lines.counts) {
    EXPECT_TRUE(prefix == "<3>" || prefix == "<4>" || prefix == "<6>") << prefix << " in\n" << journal;
  }
  const ParsedMetrics metrics = Parse(ReadFile(folder_.path() / "station.prom"));
  const auto logged = [&metrics](const std::string& level) {
    return metrics.samples.at("mervane_log_messages_total{station=\"TESTSTATION\",level=\"" + level + "\"}");
  };
  EXPECT_EQ(logged("error"), lines.counts["<3>"]) << journal;
  EXPECT_EQ(logged("warning"), lines.counts["<4>"]) << journal;
  EXPECT_EQ(logged("info"), lines.counts["<6>"]) << journal;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, HostMessagePriority,
    ::testing::Values(
        // The program loader, the station file's folder check with its box,
        // the decoder and the station, the scheduler, the time-table reader.
        PriorityCase{"ProgramLoaded", "", [](HostMessagePriority&) {}, "$HST:File ", "<6>"},
        PriorityCase{"ProgramRejected", "",
                     [](HostMessagePriority& t) { t.Load("FRQ00002.CFG", "[number_of_sweeps_per_second]=1\n"); },
                     "FRQ00002.CFG rejected: ", "<3>"},
        PriorityCase{"MissingFolderBox", "[datapath]=gone/\n", [](HostMessagePriority&) {},
                     "$HST:Datafile path error: Path does not exist (gone/)", "<4>"},
        PriorityCase{"ReceiverLine", "", [](HostMessagePriority& t) { t.Receive("$CRX:U2(+12V)=12.1\r"); },
                     "$CRX:U2(+12V)=12.1", "<6>"},
        PriorityCase{"ReceiverReset", "", [](HostMessagePriority& t) { t.Receive("$CRX:Mervane ChargePump\r\n"); },
                     "$HST:Watchdog triggered -> Reset", "<4>"},
        PriorityCase{"NoTimeTable", "",
                     [](HostMessagePriority& t) {
                       t.station().RequestAutomatic();
                       t.Ticks(3);
                     },
                     "$HST:File scheduler.cfg not found or no entries", "<4>"},
        PriorityCase{"TimeTableRead", "",
                     [](HostMessagePriority& t) {
                       t.Write("scheduler.cfg", "23:00:00,01,0\n");
                       t.station().RequestAutomatic();
                       t.Ticks(3);
                     },
                     "$HST:scheduler.cfg holds 1 entries (times UTC)", "<6>"}),
    [](const auto& info) { return std::string(info.param.name); });
