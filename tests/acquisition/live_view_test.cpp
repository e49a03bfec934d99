/*
 * Stores samples in a LiveView and reads its rings and write positions back, so that the expected
 * numbers fix the ring lengths and the wrapping. Allocate must come before StoreSample for
 * anything to be kept; Clear empties the rings without freeing them, and Release drops them. The
 * pacing of the plots by SecondOfSweeps works without the rings.
 */
#include "acquisition/live_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

bool AllZero(const auto& ring) {
  return std::all_of(ring.begin(), ring.end(), [](auto v) { return v == 0; });
}

}  // namespace

TEST(LiveView, ClearingEmptiesEveryRingAndResetsEveryPosition) {
  LiveView live;
  live.Allocate();
  // One sample short of the raw ring's length, each the test point's: every
  // ring holds values and no write position is back at 0.
  for (int n = 0; n < 1999; ++n) live.StoreSample(n + 1, static_cast<std::uint8_t>(n % 255 + 1), n % 7, true);
  // The stored raw values run from 1 to 1999 and the bytes from 1 to 255, so none is 0 and a zero
  // found after Clear was put there by it.
  ASSERT_NE(live.rawWrite(), 0);
  ASSERT_NE(live.testpointWrite(), 0);
  ASSERT_NE(live.displayWrite(), 0);
  live.Clear();
  EXPECT_TRUE(AllZero(live.recentRawValues()));
  EXPECT_TRUE(AllZero(live.testpointValues()));
  EXPECT_TRUE(AllZero(live.recentDisplayBytes()));
  // Position 0 is a real place in a sweep, so an emptied slot carries its own marker instead of 0.
  EXPECT_TRUE(std::all_of(live.recentSweepPositions().begin(), live.recentSweepPositions().end(),
                          [](std::uint16_t p) { return p == kUnwrittenPosition; }));
  EXPECT_EQ(live.rawWrite() + live.testpointWrite() + live.displayWrite(), 0);
  EXPECT_EQ(live.recentRawValues().size(), 2000u) << "clearing keeps the rings";
}

TEST(LiveView, TheRawRingGivesTheRawValueOfTheNewestSamplesOfTheDisplayRing) {
  LiveView live;
  live.Allocate();
  // 20500 samples, each written to both rings: the display ring has wrapped
  // once, the raw ring ten times.
  for (int n = 0; n < 20500; ++n) live.StoreSample(n, static_cast<std::uint8_t>(n), n % 100, false);
  // Sample n sits in display slot n % 20000, so 20499 is in slot 499 and slot 500 still holds
  // sample 500. The raw ring keeps the last 2000 samples, 18500 to 20499, which is why slot 18500
  // has a raw value and slot 18499, one sample older, has none.
  EXPECT_EQ(live.rawValueOf(499), 20499) << "the newest sample";
  EXPECT_EQ(live.rawValueOf(0), 20000);
  EXPECT_EQ(live.rawValueOf(18500), 18500) << "the oldest the raw ring still holds";
  EXPECT_EQ(live.rawValueOf(18499), std::nullopt);
  EXPECT_EQ(live.rawValueOf(500), std::nullopt) << "the oldest of the display ring";
  EXPECT_EQ(live.rawValueOf(-1), std::nullopt);
  EXPECT_EQ(live.rawValueOf(20000), std::nullopt);
}

TEST(LiveView, OnlyTheTestPointsSamplesReachItsRingEveryOneReachesTheOthers) {
  LiveView live;
  live.Allocate();
  live.StoreSample(0x101, 0x40, 0, false);
  live.StoreSample(0x102, 0x41, 1, true);
  live.StoreSample(0x103, 0x42, 2, false);
  EXPECT_EQ(live.testpointWrite(), 1);
  EXPECT_EQ(live.testpointValues()[0], 0x102);
  EXPECT_EQ(live.rawWrite(), 3);
  EXPECT_EQ(live.recentRawValues()[2], 0x103);
  EXPECT_EQ(live.displayWrite(), 3);
  EXPECT_EQ(live.recentDisplayBytes()[1], 0x41);
  EXPECT_EQ(live.recentSweepPositions()[2], 2);
}

TEST(LiveView, NothingIsStoredBeforeTheRingsExistOrAfterTheyAreReleased) {
  LiveView live;
  live.StoreSample(5, 5, 0, true);
  EXPECT_EQ(live.rawValueOf(0), std::nullopt);
  live.Allocate();
  live.Release();
  live.StoreSample(5, 5, 0, true);
  EXPECT_TRUE(live.recentRawValues().empty() && live.testpointValues().empty() &&
              live.recentDisplayBytes().empty() && live.recentSweepPositions().empty());
}

TEST(LiveView, SecondsOfSweepsAlternateTheLightCurveAndSpectrumWithTheSpectrogram) {
  LiveView live;
  for (int second = 0; second < 4; ++second) {
    SCOPED_TRACE(second);
    const PlotsDue due = live.SecondOfSweeps();
    const bool first = second % 2 == 0;
    EXPECT_EQ(due.lightcurve, first);
    EXPECT_EQ(due.spectrum, first);
    EXPECT_EQ(due.spectrogram, !first);
  }
  live.Allocate();
  live.Clear();
  EXPECT_TRUE(live.SecondOfSweeps().lightcurve) << "emptying the rings leaves the pacing where it was";
}
