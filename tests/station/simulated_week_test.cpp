// A week of unattended operation on simulated time: the time table drives
// the real station against the simulated receiver across seven midnights,
// and every day is checked once it is over.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/format_text.h"
#include "support/recording_window.h"
#include "support/simulated_station.h"
#include "support/station_driver.h"

namespace {

namespace fs = std::filesystem;

struct LogLine {
  std::string time;  // "hh:mm:ss"
  std::string text;
};

std::vector<LogLine> ReadLog(const fs::path& file) {
  std::vector<LogLine> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // "yyyy-mm-dd,hh:mm:ss,text"
    if (line.size() > 20) lines.push_back({line.substr(11, 8), line.substr(20)});
  }
  return lines;
}

int Seconds(const std::string& time) {
  return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
}

std::size_t CountEntries(const char* folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::vector<std::string> NamesStartingWith(const fs::path& folder, const std::string& prefix,
                                           const std::string& suffix = "") {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FitsKey(const fs::path& file, const char* key) {
  fitsfile* fits = nullptr;
  int status = 0;
  char value[FLEN_VALUE] = {};
  fits_open_file(&fits, file.c_str(), READONLY, &status);
  fits_read_key(fits, TSTRING, key, value, nullptr, &status);
  int ignored = 0;
  if (fits != nullptr) fits_close_file(fits, &ignored);
  return status == 0 ? std::string(value) : "status " + std::to_string(status);
}

// What the time table makes the station log on a whole day, in order. The
// stops before 08:00:00 and 23:59:40 find the station idle (since 00:00:30
// and 08:10:00) and press nothing.
const std::vector<LogLine> kWholeDay = {
    {"00:00:28", "$HST:Measurement stop"},
    {"08:00:00", "$HST:Autostart via scheduler"},
    {"08:00:00", "$HST:Automatic frequencyfile sel."},
    {"08:04:58", "$HST:Measurement stop"},
    {"08:05:00", "$HST:Autostart via scheduler"},
    {"08:09:58", "$HST:Measurement stop"},
    {"23:59:40", "$HST:Autostart via scheduler"},
    {"23:59:40", "$HST:Automatic frequencyfile sel."},
};

// The scheduler's actions as logged; each may come up to a few seconds after
// its time (the state machine logs the stop at its next step, and a second
// that no pass saw is acted on at the next pass).
void ExpectActions(const std::vector<LogLine>& log, const std::vector<LogLine>& expected) {
  std::vector<LogLine> actions;
  for (const LogLine& line : log) {
    if (line.text == "$HST:Measurement stop" || line.text == "$HST:Autostart via scheduler" ||
        line.text == "$HST:Automatic frequencyfile sel.") {
      actions.push_back(line);
    }
    EXPECT_EQ(line.text.find("skipped"), std::string::npos) << line.time << " " << line.text;
    EXPECT_EQ(line.text.find("given up"), std::string::npos) << line.time << " " << line.text;
  }
  ASSERT_EQ(actions.size(), expected.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    EXPECT_EQ(actions[i].text, expected[i].text) << "action " << i;
    const int late = Seconds(actions[i].time) - Seconds(expected[i].time);
    EXPECT_TRUE(late >= 0 && late <= 3)
        << expected[i].text << " at " << actions[i].time << ", due " << expected[i].time;
  }
}

// "11 h 58 min", "1 min 40 s", "20 s" in seconds.
int DurationSeconds(const std::string& text) {
  int seconds = 0, value = 0;
  std::istringstream words(text);
  for (std::string unit; words >> value >> unit;) seconds += value * (unit == "h" ? 3600 : unit == "min" ? 60 : 1);
  return seconds;
}

}  // namespace

TEST(SimulatedWeek, TheTimeTableRunsTheStationAcrossSevenMidnights) {
  RecordingWindow window;
  SimulatedStation sim(window, {2026, 12, 13, 12, 0, 0, 0});
  ASSERT_TRUE(sim.ok());
  Station& station = sim.station();
  const fs::path folder = sim.folder().path();
  std::optional<std::size_t> openFiles, threads;

  for (int day = 13; day < 20; ++day) {
    SCOPED_TRACE(FormatText("day 2026-12-%02d", day));
    const double checkAt = DateTimeFromCalendar(2026, 12, day + 1, 0, 2, 0, 0);
    while (DateTimeFromCalendar(2026, 12, sim.clock().now().day, sim.clock().now().hour, sim.clock().now().minute,
                                sim.clock().now().second, sim.clock().now().millisecond) < checkAt) {
      sim.tick();
    }
    const std::string date = FormatText("202612%02d", day);
    const std::string nextDate = FormatText("202612%02d", day + 1);

    // One log per day, opened at midnight (the first at start-up).
    const auto logs = NamesStartingWith(folder / "log", "LOG_WEEK_SIM_" + date + "_");
    ASSERT_EQ(logs.size(), 1u);
    const auto nextLogs = NamesStartingWith(folder / "log", "LOG_WEEK_SIM_" + nextDate + "_00000");
    ASSERT_EQ(nextLogs.size(), 1u);

    // Every entry of the day acted once, in order.
    const std::vector<LogLine> log = ReadLog(folder / "log" / logs[0]);
    ExpectActions(log, day == 13 ? std::vector<LogLine>(kWholeDay.end() - 2, kWholeDay.end()) : kWholeDay);

    // The day summed up at its end: wanted from 00:00 until the entry of
    // 00:00:30, from 08:00 until the one of 08:10 and from 23:59:40, each taken
    // up by a pass of the time table a few seconds late at most; a gap at each
    // stop before an entry and at each start.
    const std::vector<LogLine> nextLog = ReadLog(folder / "log" / nextLogs[0]);
    if (day > 13) {
      std::vector<LogLine> both = log;
      both.insert(both.end(), nextLog.begin(), nextLog.end());
      const std::regex summary("\\$HST:Day 2026-12-" + FormatText("%02d", day) +
                               ": recorded (.+) of (.+) wanted, (\\d+) gaps, longest (.+)");
      const auto line = std::find_if(both.begin(), both.end(),
                                     [&](const LogLine& l) { return std::regex_match(l.text, summary); });
      ASSERT_NE(line, both.end()) << "no summary of the day";
      std::smatch parts;
      std::regex_match(line->text, parts, summary);
      const int recorded = DurationSeconds(parts[1]), wanted = DurationSeconds(parts[2]);
      EXPECT_GE(wanted, 30 + 600 + 20 - 3) << line->text;
      EXPECT_LE(wanted, 30 + 600 + 20 + 6) << line->text;
      EXPECT_LT(recorded, wanted) << line->text;
      EXPECT_GT(recorded, wanted - 60) << line->text;
      EXPECT_GE(std::stoi(parts[3]), 3) << line->text;
      EXPECT_LT(DurationSeconds(parts[4]), 30) << line->text;
    }

    // The file counter starts again: the file that crossed midnight is the
    // new day's first.
    const auto firstFits = std::find_if(nextLog.begin(), nextLog.end(),
                                        [](const LogLine& l) { return l.text.starts_with("$HST:FITS #"); });
    ASSERT_NE(firstFits, nextLog.end());
    EXPECT_TRUE(firstFits->text.starts_with("$HST:FITS #1 ")) << firstFits->text;

    // ... and ends on the next day.
    const auto crossing = NamesStartingWith(folder / "data", "WEEK_" + date + "_2359", ".fit");
    ASSERT_EQ(crossing.size(), 1u);
    const fs::path crossingFile = folder / "data" / crossing[0];
    EXPECT_EQ(FitsKey(crossingFile, "DATE-OBS"), FormatText("2026/12/%02d", day));
    EXPECT_EQ(FitsKey(crossingFile, "DATE-END"), FormatText("2026/12/%02d", day + 1));
    EXPECT_TRUE(FitsKey(crossingFile, "TIME-END").starts_with("00:00:")) << FitsKey(crossingFile, "TIME-END");

    // Nothing left open, no thread started. The pictures of the day's files
    // are drawn first: the worker that draws them ends until the next file.
    StationDriver(station).FinishPictures();
    if (!openFiles) {
      openFiles = CountEntries("/proc/self/fd");
      threads = CountEntries("/proc/self/task");
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), *openFiles);
    EXPECT_EQ(CountEntries("/proc/self/task"), *threads);
  }
  EXPECT_TRUE(window.boxes.empty());
  station.RequestClose();
}
