// The plots' colour scale, dB conversion and light-curve range.
#include "station/plot_scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

struct ColorCase {
  const char* name;
  float x;
  Rgb expected;

  // GoogleTest finds this overload through the argument's type and shows the case name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.name; }
};

class ValueToColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ValueToColorTest, GivesTheScaleColour) {
  const Rgb got = ValueToColor(GetParam().x);
  EXPECT_EQ(got.red, GetParam().expected.red);
  EXPECT_EQ(got.green, GetParam().expected.green);
  EXPECT_EQ(got.blue, GetParam().expected.blue);
}

INSTANTIATE_TEST_SUITE_P(
    Scale, ValueToColorTest,
    ::testing::Values(ColorCase{"ZeroIsMagenta", 0.0f, {255, 0, 255}},
                      ColorCase{"HalfwayToBlue", 0.1f, {127, 0, 255}},
                      ColorCase{"BlueAtOneFifth", 0.2f, {0, 0, 255}},
                      // 22/75 in single precision: 118.99998 is truncated
                      ColorCase{"BackgroundLevelOfSmooth", 0.29333332f, {0, 118, 255}},
                      ColorCase{"CyanAtTwoFifths", 0.4f, {0, 255, 255}},
                      ColorCase{"GreenAtThreeFifths", 0.6f, {0, 255, 0}},
                      ColorCase{"YellowAtFourFifths", 0.8f, {255, 255, 0}},
                      ColorCase{"JustBelowOneIsAlmostRed", 0.999f, {255, 1, 0}},
                      ColorCase{"OneIsRed", 1.0f, {255, 0, 0}},
                      ColorCase{"AboveTheScaleIsRed", 3.5f, {255, 0, 0}},
                      ColorCase{"BelowTheScaleIsRed", -0.01f, {255, 0, 0}},
                      ColorCase{"NotANumberIsRed", std::numeric_limits<float>::quiet_NaN(), {255, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbPerDigit, FollowsDivisorAndSensitivity) {
  EXPECT_NEAR(DbPerDigit(4, 25.4f), 0.09612f, 0.00001f);
  EXPECT_NEAR(DbPerDigit(1, 25.4f), 0.3845f, 0.0001f);
}

struct RangeCase {
  const char* name;
  std::vector<std::int32_t> written;  // the rest of the ring stays 0
  int divisor;
  LightcurveRange expected;

  friend void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }
};

class LightcurveRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LightcurveRangeTest, FollowsTheWrittenValues) {
  // The values sit in the middle of a ring of zeros, and the expected ranges hold only if those
  // zeros are ignored; counted in, they would pull lo down to 0.
  std::vector<std::int32_t> ring(1000, 0);
  std::copy(GetParam().written.begin(), GetParam().written.end(), ring.begin() + 300);
  const LightcurveRange range = FindLightcurveRange(ring, GetParam().divisor);
  EXPECT_EQ(range.lo, GetParam().expected.lo);
  EXPECT_EQ(range.hi, GetParam().expected.hi);
}

// The span is widened on both sides to at least 256 for divisor 4 and 64 for divisor 1, so a flat
// 500 gives 500 - 128 to 500 + 128. Where the span ends above the minimum, lo is one higher: 600
// to 900 becomes 601 to 900. The empty ring's result equals widening from lo 1024 and hi 0 by 640
// on each side.
INSTANTIATE_TEST_SUITE_P(
    Range, LightcurveRangeTest,
    ::testing::Values(RangeCase{"EmptyRing", {}, 4, {384, 640}},
                      RangeCase{"FlatValuesWidenEvenly", {500, 500, 500}, 4, {372, 628}},
                      RangeCase{"WideEnoughOddSpanRaisesLo", {500, 757, 500}, 4, {501, 757}},
                      RangeCase{"ChargePumpTunerNeedsLessSpan", {500}, 1, {468, 532}},
                      RangeCase{"NegativeValuesTakeNoPart", {-40, 600, 900}, 4, {601, 900}},
                      RangeCase{"OddShortSpanWidensPastTheMinimum", {500, 501}, 4, {373, 629}},
                      RangeCase{"LoNeverStartsAbove1024", {3000, 3100}, 4, {1025, 3100}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
