/*
 * Checks the signal model purely through its return values, as a function of frequency in MHz and
 * time in seconds. Each test builds its own models from fixed seeds, so a failure can be repeated.
 * The checks go from range and repeatability, through the daily rise of the quiet level, to a
 * burst whose front is located first and then compared with that quiet level.
 */
#include "rxsim/signal_model.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr double kNoon = 12 * 3600.0;
constexpr double kMidnight = 0.0;

TEST(SignalModel, SamplesStayInTheTenBitRangeAndRepeatForTheSameSeed) {
  const SignalModel model(11);
  const SignalModel same(11);
  const SignalModel other(12);
  int differences = 0;
  // 174 times by 51 frequencies give 8874 samples. The step does not divide a day evenly, so the
  // second day is sampled at other times of day.
  for (double seconds = 0; seconds < 2 * 86400.0; seconds += 997.3) {
    for (double f = 45.0; f <= 870.0; f += 16.5) {
      const std::uint16_t value = model.sample(f, seconds);
      ASSERT_LE(value, SignalModel::kMaxRaw) << f << " MHz at " << seconds << " s";
      ASSERT_EQ(value, same.sample(f, seconds));
      differences += value != other.sample(f, seconds);
    }
  }
  EXPECT_GT(differences, 1000);  // the seed drives the noise
}

TEST(SignalModel, TheSunRaisesTheLevelAtNoon) {
  const SignalModel model(3);
  for (const double f : {45.0, 200.0, 600.0, 870.0}) {
    EXPECT_GT(model.quietLevel(f, kNoon), model.quietLevel(f, kMidnight) + 50.0) << f;
    EXPECT_DOUBLE_EQ(model.quietLevel(f, kNoon + 86400.0), model.quietLevel(f, kNoon)) << "next day";
  }
}

TEST(SignalModel, ABurstDriftsFromHighToLowFrequency) {
  const SignalModel model(5);
  std::optional<double> start;
  // Two spacings are searched in steps of 0.01 s, and start keeps the first step that reports a
  // front. The later offsets count from there.
  for (double seconds = kNoon; seconds < kNoon + 2 * SignalModel::kBurstSpacingSeconds && !start; seconds += 0.01) {
    if (model.burstFrontMHz(seconds)) start = seconds;
  }
  ASSERT_TRUE(start) << "no burst within two burst spacings";
  const double early = *start + 0.1 * SignalModel::kBurstSeconds;
  const double late = *start + 0.7 * SignalModel::kBurstSeconds;
  // Dereferencing relies on the burst still running at 10 % and 70 % of its length.
  const double earlyFront = *model.burstFrontMHz(early);
  const double lateFront = *model.burstFrontMHz(late);
  EXPECT_GT(earlyFront, 600.0);
  EXPECT_LT(lateFront, 150.0);

  // Bright where the front is, quiet where it has not come yet or has passed.
  EXPECT_GT(model.sample(earlyFront, early), model.quietLevel(earlyFront, early) + 100.0);
  EXPECT_LT(model.sample(lateFront, early), model.quietLevel(lateFront, early) + 30.0);
  EXPECT_GT(model.sample(lateFront, late), model.quietLevel(lateFront, late) + 100.0);
  EXPECT_LT(model.sample(earlyFront, late), model.quietLevel(earlyFront, late) + 30.0);
  EXPECT_FALSE(model.burstFrontMHz(*start + SignalModel::kBurstSeconds + 0.01));
}

}  // namespace
