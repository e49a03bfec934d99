// The status page of a whole headless station recording from the receiver
// simulator: what it serves agrees with the station's host log, its metrics
// name the station, `--status` reads it, and a browser shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>

#include "base/json_value.h"
#include "status_fixture.h"
#include "support/child_process.h"
#include "support/prometheus_text.h"
#include "support/simulated_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChannels = 16;

// A port no one listens on now: the kernel's choice for a socket bound to port 0.
std::uint16_t FreePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

std::string StartEntryIn(std::chrono::seconds lead) {
  const std::time_t at = std::time(nullptr) + lead.count();
  std::tm utc{};
  gmtime_r(&at, &utc);
  char line[32];
  std::strftime(line, sizeof line, "%H:%M:%S,05,3\n", &utc);
  return line;
}

const std::string* Text(const JsonValue& document, std::string_view object, std::string_view member) {
  const JsonValue* outer = document.member(object);
  const JsonValue* inner = outer ? outer->member(member) : nullptr;
  return inner ? inner->string() : nullptr;
}

// The measurement's last word among the page's log lines.
std::string LastMeasurementWord(const JsonValue& status) {
  std::string lastWord;
  const JsonValue* lines = status.member("log");
  for (const JsonValue& line : lines ? lines->items() : std::vector<JsonValue>{}) {
    const std::string* text = line.member("text") ? line.member("text")->string() : nullptr;
    for (const char* word : {"$HST:Start new FITS-file", "$HST:Continous measurement", "$HST:Measurement stop",
                             "$HST:Measurement wait...", "$HST:Measurement halted", "$HST:Measurement idle",
                             "$HST:Measurement enable"}) {
      if (text != nullptr && text->ends_with(word)) lastWord = word;
    }
  }
  return lastWord;
}

bool SaysItMeasures(const std::string& word) {
  return word == "$HST:Start new FITS-file" || word == "$HST:Continous measurement";
}

// One station for the suite: started by its time table, with 5-second files
// so that pictures are drawn, and its status page on a free port.
class StationStatusPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    for (const char* name : {"log", "data", "lc", "ovs"}) folder_->makeFolder(name);
    port_ = FreePort();
    folder_->write("mervane.cfg", "[rxcomport]=" + (folder_->path() / "rx").string() +
                                      "\n[frqfile]=FRQ00001.CFG\n[instrument]=E2E\n[origin]=TESTS\n[clocksource]=1\n"
                                      "[fitsenable]=1\n[filetime]=5\n[focuscode]=5\n[logpath]=log/\n[datapath]=data/\n"
                                      "[lcpath]=lc/\n[ovspath]=ovs/\n[httpport]=" +
                                      std::to_string(port_) + "\n");
    folder_->write("FRQ00001.CFG", EvenlySpacedProgram(kChannels, 4));
    simulator_ = std::make_unique<ChildProcess>(MERVANE_RXSIM,
                                                std::vector<std::string>{"--link", (folder_->path() / "rx").string()});
    simulator_->readLine();
    folder_->write("scheduler.cfg", StartEntryIn(6s));
    station_ = std::make_unique<ChildProcess>(MERVANED, std::vector<std::string>{});
  }
  static void TearDownTestSuite() {
    if (station_) {
      EXPECT_EQ(station_->stop(SIGTERM), 0);
    }
    if (simulator_) simulator_->stop(SIGTERM);
    station_.reset();
    simulator_.reset();
    folder_.reset();
  }

  // The status document once the station records, its log lines (taken with
  // the state) say so too, and its first quick-look picture is listed. The
  // state machine's word follows its state by a pass of the main cycle, so
  // a document may be taken in between; the next one agrees.
  static std::optional<JsonValue> RecordingStatus() {
    std::optional<JsonValue> status;
    WaitUntil(
        [&] {
          status = JsonValue::Parse(Exchange(port_, Get("/status.json")).body());
          const std::string* state = status ? Text(*status, "measurement", "state") : nullptr;
          const std::string* quicklook = status ? Text(*status, "pictures", "quicklook") : nullptr;
          if (state == nullptr || *state != "recording" || quicklook == nullptr) return false;
          if (!SaysItMeasures(LastMeasurementWord(*status))) return false;
          std::this_thread::sleep_for(100ms);  // not at a socket's pace
          return true;
        },
        60s);
    return status;
  }

  static std::string hostLog() {
    for (const auto& entry : fs::directory_iterator(folder_->path() / "log")) return ReadFile(entry.path());
    return {};
  }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::unique_ptr<ChildProcess> simulator_;
  static inline std::unique_ptr<ChildProcess> station_;
  static inline std::uint16_t port_ = 0;
};

TEST_F(StationStatusPage, ServesWhatTheHostLogSaysAndTheStatusCommandReadsIt) {
  const std::optional<JsonValue> status = RecordingStatus();
  ASSERT_TRUE(status && Text(*status, "pictures", "quicklook") && SaysItMeasures(LastMeasurementWord(*status)))
      << "the page never showed a recording station with pictures whose log says it measures\n" << hostLog();
  const std::string log = hostLog();

  // The page's log lines are the host log's, with their times.
  const JsonValue* lines = status->member("log");
  ASSERT_TRUE(lines != nullptr && !lines->items().empty());
  EXPECT_LE(lines->items().size(), 50u);
  for (const JsonValue& line : lines->items()) {
    const std::string* text = line.member("text") ? line.member("text")->string() : nullptr;
    ASSERT_TRUE(text != nullptr);
    EXPECT_NE(log.find("," + *text), std::string::npos) << *text << " is not in the host log\n" << log;
  }
  // The program as the start-up line names it.
  EXPECT_EQ(*Text(*status, "measurement", "program"), "FRQ00001.CFG");
  EXPECT_EQ(*Text(*status, "measurement", "receiver"), "Receiver connected");
  EXPECT_NE(log.find("$HST:Frequencyfile FRQ00001.CFG"), std::string::npos) << log;
  EXPECT_NE(log.find("$HST:Status page at http://127.0.0.1:" + std::to_string(port_) + "/"), std::string::npos) << log;
  EXPECT_EQ(*Text(*status, "station", "instrument"), "E2E");

  // The clock the kernel keeps, and the day so far since the station started.
  const JsonValue* clock = status->member("clock");
  ASSERT_TRUE(clock && clock->member("synchronized") && clock->member("synchronized")->boolean());
  ASSERT_TRUE(clock->member("maxError") && clock->member("maxError")->number());
  const bool synchronized = *clock->member("synchronized")->boolean();
  EXPECT_EQ(*Text(*status, "coverage", "now"), "recording");
  const std::string* minutes = Text(*status, "coverage", "minutes");
  ASSERT_TRUE(minutes != nullptr);
  EXPECT_EQ(minutes->size(), 1440u);
  const double takenAt = *status->member("takenAt")->number();
  const auto minute = static_cast<std::size_t>(std::fmod(takenAt, 86400.0) / 60);
  // Recorded, or (the minute in which the time table's measurement had still to start) missed in part.
  EXPECT_NE(std::string_view("RM").find(minutes->at(minute)), std::string_view::npos) << minute << "\n" << *minutes;
  EXPECT_EQ(minutes->find_first_not_of('.'), std::min(minutes->find('M'), minutes->find('R'))) << *minutes;
  EXPECT_GT(*status->member("coverage")->member("recorded")->number(), 0);
  EXPECT_TRUE(fs::is_regular_file(folder_->path() / "coverage.txt"));
  EXPECT_NE(log.find(synchronized ? "$HST:PC clock synchronized" : "$HST:PC clock not synchronized"),
            std::string::npos)
      << log;

  // The latest sweep: one point per channel, at the program's frequencies.
  const JsonValue* spectrum = status->member("spectrum");
  ASSERT_TRUE(spectrum && spectrum->member("points"));
  EXPECT_EQ(spectrum->member("points")->items().size(), static_cast<std::size_t>(kChannels));

  // The quick-look picture listed is served.
  const Answer picture = Exchange(port_, Get("/pictures/" + *Text(*status, "pictures", "quicklook")));
  EXPECT_EQ(picture.status(), 200);
  EXPECT_TRUE(picture.body().starts_with("\x89PNG"));

  const ParsedMetrics metrics = Parse(Exchange(port_, Get("/metrics")).body());
  EXPECT_TRUE(metrics.errors.empty()) << metrics.errors.front();
  ASSERT_FALSE(metrics.samples.empty());
  for (const auto& [series, value] : metrics.samples) {
    EXPECT_NE(series.find("station=\"E2E\""), std::string::npos) << series;
  }

  ChildProcess command(MERVANED, {"--status", "--station", folder_->path().string()});
  std::string printed;
  for (std::string line; !(line = command.readLine(10s)).empty();) printed += line + "\n";
  EXPECT_EQ(command.wait(), 0) << printed;
  EXPECT_TRUE(std::regex_search(printed, std::regex("state +recording"))) << printed;
  EXPECT_NE(printed.find("/status.json"), std::string::npos) << printed;
  EXPECT_TRUE(std::regex_search(printed, std::regex(synchronized ? "PC clock +synchronized, off by at most "
                                                                 : "PC clock +NOT synchronized")))
      << printed;
}

TEST_F(StationStatusPage, TheBrowserShowsTheRunningStation) {
  const std::optional<JsonValue> status = RecordingStatus();
  ASSERT_TRUE(status && Text(*status, "pictures", "quicklook")) << hostLog();
  const std::optional<std::string> browsed = BrowserDom(port_, folder_->path() / "browser");
  if (!browsed) GTEST_SKIP() << kBrowser << " is not installed (scripts/install-deps.sh test installs it)";
  const std::string& dom = *browsed;
  ASSERT_NE(dom.find("</html>"), std::string::npos) << "the browser dumped no page: " << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<td>recording</td>)re"))) << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<td>FRQ00001\.CFG</td>)re"))) << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<th>Receiver</th><td>Receiver connected</td>)re"))) << dom;
  EXPECT_EQ(dom.find("class=\"warning\">Warning:"), std::string::npos) << "every folder is there";
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<img id="quicklook"[^>]*src="pictures/E2E_\d{8}_\d{6}_05\.png")re")))
      << dom;
  std::smatch trace;
  ASSERT_TRUE(std::regex_search(dom, trace, std::regex(R"re(<polyline id="trace"[^>]*points="([^"]*)")re"))) << dom;
  const std::string points = trace[1];
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), kChannels) << points;
}

}  // namespace
