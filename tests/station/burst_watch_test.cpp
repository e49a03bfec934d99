// The station's burst search fed by hand with synthetic sweeps (200 channels,
// four a second, noise over a flat background) around midnight: a type III
// burst that begins before midnight and ends after it.
#include "station/burst_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "detector/event_list.h"
#include "detector/utc_time.h"
#include "support/host_lines.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 200;
constexpr int kSweepsPerSecond = 4;
const std::int64_t kMidnightMs = EpochMsOfDate(2026, 12, 28);
constexpr const char* kListOf27 = "data/TEST_20261227_events.txt";
constexpr const char* kListOf28 = "data/TEST_20261228_events.txt";

std::vector<float> Frequencies() {
  std::vector<float> f(kChannels);
  for (int p = 0; p < kChannels; ++p) f[p] = static_cast<float>(45.0 + p * 825.0 / (kChannels - 1));
  return f;
}

// A type III burst whose front starts at 870 MHz at `startMs` and falls as df/dt = -0.0672 f^1.23 MHz/s, in noise.
double TypeIII(double mhz, std::int64_t ms, std::int64_t startMs) {
  const double front = (std::pow(mhz, -0.23) - std::pow(870.0, -0.23)) / (0.23 * 0.0672);
  const double since = static_cast<double>(ms - startMs) / 1000.0 - front;
  if (since < 0) return 0;
  return 12 * (since < 0.3 ? since / 0.3 : std::exp(-(since - 0.3) / 2.0));
}

class BurstWatchTest : public testing::Test {
 protected:
  BurstWatchTest() {
    folder.write("data/.keep", "");
    settings.change([](StationConfig& c) {
      c.instrument = "TEST";
      c.datapath = "data/";
    });
    watch.programInForce("FRQ00001.CFG", mhz, kSweepsPerSecond);
  }

  // Sweeps from `fromMs` to `toMs` (UTC), with bursts at `burstsMs`.
  void play(std::int64_t fromMs, std::int64_t toMs, std::vector<std::int64_t> burstsMs) {
    std::normal_distribution<double> noise(0.0, 1.5);
    std::vector<std::uint8_t> sweep(kChannels);
    for (std::int64_t ms = fromMs; ms < toMs; ms += 1000 / kSweepsPerSecond) {
      for (int p = 0; p < kChannels; ++p) {
        double sky = 0;
        for (const std::int64_t burstMs : burstsMs) sky += TypeIII(mhz[p], ms + p * 1000 / kSweepsPerSecond / kChannels, burstMs);
        const double level = 100 + 1.5 * sky + noise(random);
        sweep[p] = static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L));
      }
      watch.sweepComplete(sweep, ms);
      lastMs = ms;
    }
  }

  TempFolder folder;
  SettingsSnapshot settings;
  HostLines log;
  QuicklookWorker pictures{[](LogLevel, std::string_view) {}};
  struct HandOver {
    fs::path list;
    std::int64_t atMs;  // the newest sweep then
    std::size_t rows;   // the list's rows then
  };
  std::vector<HandOver> handedOver;
  std::int64_t lastMs = 0;
  BurstWatch watch{settings, log.sink(), pictures, [this](const fs::path& list) {
                     const EventListRead read = ReadEventList(list);
                     handedOver.push_back({list, lastMs, read.list ? read.list->events.size() : 0});
                   }};
  const std::vector<float> mhz = Frequencies();
  std::mt19937 random{7};
};

// An event that began before midnight is the old day's: its row, its host
// line, its count; the old day's list is handed over once that event is
// final, and it is not among the new day's events.
TEST_F(BurstWatchTest, AnEventAcrossMidnightEndsTheOldDaysList) {
  const std::vector<std::int64_t> bursts{kMidnightMs - 60'000, kMidnightMs - 2000};
  play(kMidnightMs - 120'000, kMidnightMs + 1000, bursts);
  ASSERT_TRUE(fs::exists(kListOf27)) << "the first burst is listed";
  EXPECT_TRUE(handedOver.empty()) << "the second is still open";
  play(kMidnightMs + 1000, kMidnightMs + 30'000, bursts);

  const EventListRead read = ReadEventList(kListOf27);
  ASSERT_TRUE(read.list) << read.error;
  ASSERT_EQ(read.list->events.size(), 2u);
  const BurstEvent& e = read.list->events[1];
  EXPECT_EQ(e.type, BurstType::III);
  EXPECT_LT(e.startMs, kMidnightMs);
  EXPECT_GT(e.endMs, kMidnightMs);
  EXPECT_FALSE(fs::exists(kListOf28));

  EXPECT_EQ(log.containing("Burst candidate"), 2);
  EXPECT_EQ(log.containing(BurstHostLine(e)), 1);
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(handedOver[0].list, fs::absolute(kListOf27));
  EXPECT_EQ(handedOver[0].rows, 2u) << "handed over with both rows";
  EXPECT_LE(handedOver[0].atMs - e.endMs, BurstDetector::kMaxQuietBeforeFinalMs + 1000);

  EXPECT_EQ(watch.counts().byType[static_cast<std::size_t>(BurstType::III)], 2u);
  EXPECT_EQ(watch.counts().lastStartMs, e.startMs);
  EXPECT_EQ(watch.counts().channels, kChannels);
  EXPECT_TRUE(watch.today().empty()) << "the new day has none yet";
}

// Today's events list the burst in the host line's words.
TEST_F(BurstWatchTest, TodaysEventsListTheBurstInWords) {
  play(kMidnightMs + 3'600'000, kMidnightMs + 3'720'000, {kMidnightMs + 3'700'000});
  const EventListRead read = ReadEventList(kListOf28);
  ASSERT_TRUE(read.list) << read.error;
  ASSERT_EQ(read.list->events.size(), 1u);
  ASSERT_EQ(watch.today().size(), 1u);
  EXPECT_EQ(watch.today()[0].startMs, read.list->events[0].startMs);
  EXPECT_EQ("$HST:Burst candidate " + watch.today()[0].text, BurstHostLine(read.list->events[0]));
  EXPECT_TRUE(handedOver.empty()) << "the day is not over";
}

// Switched off: nothing is searched, and on again the search starts afresh.
TEST_F(BurstWatchTest, DetectZeroSearchesNothing) {
  settings.change([](StationConfig& c) { c.detect = 0; });
  EXPECT_FALSE(watch.isOn());
  play(kMidnightMs + 3'600'000, kMidnightMs + 3'720'000, {kMidnightMs + 3'700'000});
  EXPECT_FALSE(fs::exists(kListOf28));
  EXPECT_EQ(log.containing("Burst candidate"), 0);
  EXPECT_TRUE(watch.today().empty());
}

}  // namespace
