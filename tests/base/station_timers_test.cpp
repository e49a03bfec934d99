// The rule both timer drivers follow while a timer's ticks come in bunches.
#include "base/station_timers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPeriod(60);

TEST(TimerBunching, ThePaceAndTheTicksFollowTheConditionAtEachPass) {
  bool holds = false;
  // The condition captures `holds` by reference, so changing the variable later changes what the
  // next follow() finds. Building the object bunches nothing by itself: a timer stays at one tick
  // per expiry until a pass has found the condition true.
  TimerBunching bunching(TimerId::Main, [&holds] { return holds; }, 3);

  EXPECT_FALSE(bunching.follow()) << "no change while the condition stays false";
  EXPECT_EQ(bunching.ticksPerExpiry(TimerId::Main), 1);
  EXPECT_EQ(bunching.pace(TimerId::Main, kPeriod), kPeriod);

  holds = true;
  // The result reports a change of pace, not the condition, so a second pass under the same
  // condition gives false. With a period of 60 ms and bunches of 3, expiries come 180 ms apart and
  // the average tick rate stays the same.
  EXPECT_TRUE(bunching.follow());
  EXPECT_FALSE(bunching.follow()) << "the pace changes once";
  EXPECT_EQ(bunching.ticksPerExpiry(TimerId::Main), 3);
  EXPECT_EQ(bunching.pace(TimerId::Main, kPeriod), 3 * kPeriod);
  EXPECT_EQ(bunching.ticksPerExpiry(TimerId::BoxClose), 1) << "other timers are never bunched";
  EXPECT_EQ(bunching.pace(TimerId::BoxClose, milliseconds(1000)), milliseconds(1000));

  bunching.timerSet(TimerId::BoxClose);
  EXPECT_TRUE(bunching.isBunched(TimerId::Main)) << "another timer's start leaves the bunches alone";
  bunching.timerSet(TimerId::Main);
  EXPECT_FALSE(bunching.isBunched(TimerId::Main)) << "its own start or stop ends them";
  EXPECT_TRUE(bunching.follow()) << "until a pass finds the condition again";
  EXPECT_TRUE(bunching.isBunched(TimerId::Main));
}

TEST(TimerBunching, ABunchEndsEarlyWhenATickSetsItsTimerOrTheDriverStops) {
  TimerBunching bunching(TimerId::Main, [] { return true; }, 3);
  ASSERT_TRUE(bunching.follow());
  const struct {
    const char* what;
    int setAtTick;     // the tick that starts or stops the bunched timer, 0: none
    TimerId set;       // the timer it sets
    int goesOnUntil;   // ticks before the driver says stop, 0: never
    int handedBack;
  } cases[] = {
      {"a whole bunch", 0, TimerId::Main, 0, 3},
      {"the second tick stops the timer", 2, TimerId::Main, 0, 2},
      {"a tick that sets another timer", 1, TimerId::BoxClose, 0, 3},
      {"the driver stops after one tick", 0, TimerId::Main, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ticks = 0;
    // In the second row the tick that makes `ticks` 2 calls timerSet(Main), which ends the bunch,
    // so the third tick is not given.
    bunching.handBack(
        TimerId::Main,
        [&] {
          if (++ticks == c.setAtTick) bunching.timerSet(c.set);
        },
        [&] { return c.goesOnUntil == 0 || ticks < c.goesOnUntil; });
    EXPECT_EQ(ticks, c.handedBack);
    // Restores the bunches after the row whose tick ended them; without this pass the next row
    // would get one tick instead of three.
    bunching.follow();
  }
  int otherTicks = 0;
  bunching.handBack(TimerId::BoxClose, [&] { ++otherTicks; }, [] { return true; });
  EXPECT_EQ(otherTicks, 1) << "another timer's expiry is one tick";
}

TEST(TimerBunching, TheFirstExpiryAfterAChangeIsNeverMoreThanAPeriodAway) {
  const struct {
    const char* what;
    milliseconds left;
    milliseconds first;
  } cases[] = {
      {"the tick already due comes at once", milliseconds(0), milliseconds(0)},
      {"within the period: when the next tick would have come", milliseconds(25), milliseconds(25)},
      {"a coarse timer's few milliseconds beyond the period", milliseconds(61), kPeriod},
      {"a bunch's long wait when the bunches end", milliseconds(150), kPeriod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The result is the smaller of the time left and the period: 25 ms stays 25, while 61 and 150
    // ms both become 60.
    EXPECT_EQ(TimerBunching::firstAfterChange(c.left, kPeriod), c.first);
  }
}

}  // namespace
