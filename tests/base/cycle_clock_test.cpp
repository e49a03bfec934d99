// The main cycle's clock, driven start by start with a manual clock.
#include "base/cycle_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

// One thing that happens to the clock between two cycle starts (after one
// ordinary start 60 ms in), and what the second start says of it.
struct StartCase {
  // The generator at the end of the suite turns this into the test's name suffix, so it must be
  // unique and hold only letters, digits or underscores.
  const char* name;
  LocalTime first;
  std::function<void(ManualClock&, CycleClock&)> between;
  // The stall the second start must report, in milliseconds, or nothing when it must report none.
  std::optional<std::int64_t> stallMs;
  // Signed: setting the clock back gives a negative step, and 0 means the wall clock moved just as
  // far as the time that passed.
  std::int64_t stepMs;
  bool newDay;

  friend void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }
};

// Noon is far enough from midnight that the 300 s steps keep the date, while a step of 12 hours
// reaches the next day.
constexpr LocalTime kNoon{2026, 12, 13, 12, 0, 0, 0};

class CycleClockStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(CycleClockStart, SaysWhatHappenedToTimeSinceThePreviousStart) {
  const StartCase& c = GetParam();
  ManualClock clock(c.first);
  CycleClock cycle(clock);
  cycle.startCycle();
  clock.advanceMilliseconds(60);
  cycle.startCycle();
  // The ordinary start must leave no new day pending, or the check after the second start could
  // not tell whose day it took. In the Midnight case this start falls at 23:59:59.960, still on
  // the 13th.
  ASSERT_FALSE(cycle.takeNewDay());

  c.between(clock, cycle);
  const CycleClock::Start start = cycle.startCycle();
  // Comparing presence first makes the dereference of c.stallMs below valid, since both sides then
  // hold a value or neither does.
  ASSERT_EQ(start.stall.has_value(), c.stallMs.has_value());
  if (start.stall) {
    EXPECT_EQ(start.stall->count(), *c.stallMs);
  }
  EXPECT_EQ(start.change.step.count(), c.stepMs);
  EXPECT_EQ(cycle.takeNewDay(), c.newDay);
  EXPECT_FALSE(cycle.takeNewDay()) << "a new day is taken once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleClockStart,
    ::testing::Values(
        StartCase{"OneTick", kNoon, [](ManualClock& clock, CycleClock&) { clock.advanceMilliseconds(60); },
                  std::nullopt, 0, false},
        StartCase{"SteppedForward", kNoon,
                  [](ManualClock& clock, CycleClock&) {
                    // Both calls matter: the expected step is 300000 and not 300060, so the 60 ms
                    // that really passed must not be counted as part of the step.
                    clock.advanceMilliseconds(60);
                    clock.stepMilliseconds(300'000);
                  },
                  std::nullopt, 300'000, false},
        StartCase{"SteppedBack", kNoon,
                  [](ManualClock& clock, CycleClock&) {
                    clock.advanceMilliseconds(60);
                    clock.stepMilliseconds(-300'000);
                  },
                  std::nullopt, -300'000, false},
        StartCase{"Midnight", {2026, 12, 13, 23, 59, 59, 900},
                  [](ManualClock& clock, CycleClock&) { clock.advanceMilliseconds(60); }, std::nullopt, 0, true},
        StartCase{"SteppedIntoTheNextDay", kNoon,
                  [](ManualClock& clock, CycleClock&) {
                    clock.advanceMilliseconds(60);
                    // 12 * 3600'000 is 43200000 ms; from 12:00:00.120 it lands at 00:00:00.120 on
                    // the 14th, so one start reports both a step and a new day.
                    clock.stepMilliseconds(12 * 3600'000);
                  },
                  std::nullopt, 12 * 3600'000, true},
        StartCase{"Stalled", kNoon, [](ManualClock& clock, CycleClock&) { clock.advanceMilliseconds(30'000); },
                  30'000, 0, false},
        StartCase{"StalledOverMidnight", {2026, 12, 13, 23, 59, 50, 0},
                  [](ManualClock& clock, CycleClock&) { clock.advanceMilliseconds(30'000); }, 30'000, 0, true},
        // A request's stamp between two starts is no start: the step is
        // still measured from the previous start.
        StartCase{"StampedBetweenStarts", kNoon,
                  [](ManualClock& clock, CycleClock& cycle) {
                    // The step comes before the stamp on purpose. Had stamp() moved the reference,
                    // the next start would find a step of 0.
                    clock.stepMilliseconds(-300'000);
                    cycle.stamp();
                    clock.advanceMilliseconds(60);
                  },
                  std::nullopt, -300'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(CycleClock, TheFirstStartReportsNothing) {
  ManualClock clock({2026, 12, 13, 23, 59, 59, 900});
  CycleClock cycle(clock);
  cycle.stamp();
  clock.advanceMilliseconds(30'000);  // past midnight and beyond the stall limit, but before any start
  // The time is now 00:00:29.900 on the 14th. With no earlier start to compare with, neither the
  // 30 s nor the changed date counts, yet the snapshot shows the new date.
  const CycleClock::Start start = cycle.startCycle();
  EXPECT_FALSE(start.stall.has_value());
  EXPECT_FALSE(start.change.stepped());
  EXPECT_FALSE(cycle.takeNewDay());
  EXPECT_EQ(cycle.snapshot().dateText, "2026-12-14");
}

TEST(CycleClock, ANewDayWaitsUntilTakenWhateverStartsFollow) {
  ManualClock clock({2026, 12, 13, 23, 59, 59, 950});
  CycleClock cycle(clock);
  cycle.startCycle();
  clock.advanceMilliseconds(60);
  cycle.startCycle();  // 00:00:00.010: the date changed
  for (int tick = 0; tick < 2; ++tick) {
    clock.advanceMilliseconds(60);
    // change.newDay belongs to a single start, so it is false again here, while the day noted by
    // the earlier start stays pending for takeNewDay().
    EXPECT_FALSE(cycle.startCycle().change.newDay) << "the same day at tick " << tick;
  }
  EXPECT_TRUE(cycle.takeNewDay());
  EXPECT_FALSE(cycle.takeNewDay());
}
