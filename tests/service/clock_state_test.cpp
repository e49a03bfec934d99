// The clock's state as the station hears it from the kernel: read at the
// first tick and once a minute, a host line at the first reading and at each
// change between synchronized and not, never at a mere change of the error.
#include "service/clock_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Heard {
  LogLevel level;
  std::string text;
};

TEST(ClockWatch, SaysTheClocksStateAtStartAndAtEachChange) {
  struct Step {
    std::chrono::seconds at;            // since the first tick
    std::optional<ClockState> reading;  // what the kernel says if asked now
    const char* line;                   // the host line heard, or nullptr
    LogLevel level = LogLevel::kInfo;
  };
  const Step steps[] = {
      {0s, ClockState{false, 16.0, 16.0}, "$HST:PC clock not synchronized: time stamps may be off by up to 16 s",
       LogLevel::kWarning},
      {30s, ClockState{true, 0.005, 0.001}, nullptr},  // not asked before a minute has passed
      {60s, ClockState{false, 16.5, 16.0}, nullptr},   // the error grows, still unsynchronized: no line
      {120s, ClockState{true, 0.0126, 0.0004}, "$HST:PC clock synchronized: time stamps off by at most 13 ms"},
      {180s, ClockState{true, 0.0003, 0.0001}, nullptr},
      {240s, std::nullopt, nullptr},  // the kernel cannot be asked: nothing said, nothing known
      {300s, ClockState{true, 0.0003, 0.0001}, "$HST:PC clock synchronized: time stamps off by at most 0.3 ms"},
  };
  std::deque<std::optional<ClockState>> readings;
  int reads = 0;
  std::vector<Heard> heard;
  ClockWatch watch(
      [&] {
        ++reads;
        std::optional<ClockState> r = readings.front();
        readings.pop_front();
        return r;
      },
      [&](LogLevel level, std::string_view text) { heard.push_back({level, std::string(text)}); });
  const ClockWatch::TimePoint start{1000h};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    readings = {step.reading};
    heard.clear();
    const int readsBefore = reads;
    watch.tick(start + step.at);
    const bool asked = reads > readsBefore;
    EXPECT_EQ(asked, step.at.count() % 60 == 0);
    if (step.line == nullptr) {
      EXPECT_TRUE(heard.empty()) << heard.front().text;
    } else {
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(heard[0].text, step.line);
      EXPECT_EQ(heard[0].level, step.level);
    }
    if (asked) {
      EXPECT_EQ(watch.state(), step.reading);
    }
  }
}

TEST(ClockErrorText, SaysAnErrorBoundInItsUnit) {
  const std::pair<double, const char*> cases[] = {
      {16.0, "16 s"}, {1.0, "1 s"}, {0.25, "250 ms"}, {0.0126, "13 ms"}, {0.0004, "0.4 ms"}, {0, "0.0 ms"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ClockErrorText(seconds), text) << seconds;
}

TEST(KernelClock, IsReadWithoutSettingIt) {
  // Whatever this machine's clock is, the kernel answers and bounds its error.
  const std::optional<ClockState> state = ReadKernelClock();
  ASSERT_TRUE(state);
  EXPECT_GE(state->maxErrorSeconds, 0);
  EXPECT_GE(state->estimatedErrorSeconds, 0);
}

}  // namespace
