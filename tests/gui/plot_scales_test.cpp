// The plots' colour scale, dB conversion, light-curve range, round tick steps
// and the spectrogram's cell walk.
#include "gui/plot_scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

// Each table row carries its own name, which the lambda at the end of the instantiation turns into
// the test's name. GoogleTest needs such names to be unique within the suite and made of letters
// and digits, so a new row must keep to that.
struct ColorCase {
  const char* name;
  float x;
  Rgb expected;

  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name on a
  // failure instead of its raw bytes.
  friend void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.name; }
};

class ValueToColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ValueToColorTest, GivesTheScaleColour) {
  const Rgb got = ValueToColor(GetParam().x);
  EXPECT_EQ(got.red, GetParam().expected.red);
  EXPECT_EQ(got.green, GetParam().expected.green);
  EXPECT_EQ(got.blue, GetParam().expected.blue);
}

// The scale has five stretches of 0.2, and along each one a single component moves. At 0.1 red has
// fallen halfway to 127.5, which is cut to 127; at 0.999 green is 0.001 / 0.2 * 255 = 1.275, cut
// to 1. Outside 0 to 1, and for a NaN, the answer is plain red.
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

// The result is inversely proportional to the divisor: 0.3845 dB at divisor 1 becomes 0.3845 / 4 =
// 0.0961 dB at divisor 4.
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

// The values go in at slot 300, so zeros lie before and after them; a range that counted those
// zeros as samples would be dragged down to 0. A row may hold at most 700 values, or the copy
// would run past the ring.
TEST_P(LightcurveRangeTest, FollowsTheWrittenValues) {
  std::vector<std::int32_t> ring(1000, 0);
  std::copy(GetParam().written.begin(), GetParam().written.end(), ring.begin() + 300);
  const LightcurveRange range = FindLightcurveRange(ring, GetParam().divisor);
  EXPECT_EQ(range.lo, GetParam().expected.lo);
  EXPECT_EQ(range.hi, GetParam().expected.hi);
}

// The least span is 64 digits per unit of divisor: 256 at divisor 4, 64 at divisor 1. A flat 500
// therefore becomes 500 - 128 to 500 + 128. Where the span exceeds the minimum, the low end is one
// above the smallest value, as in 600 to 900 giving 601. The empty ring's 384 to 640 fits bounds
// starting at 1024 and 0 and each moved by (256 + 1024) / 2 = 640.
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

struct StepCase {
  double minimum;
  double expected;
};

TEST(RoundStep, IsTheSmallestOneTwoOrFiveTimesAPowerOfTenThatIsLargeEnough) {
  // Exact steps stay as they are, while 1.01 already moves up to 2. Zero and negative minimums
  // have no fitting power of ten and get the floor of 1e-6.
  const StepCase cases[] = {{1, 1},    {1.01, 2}, {2, 2},       {2.5, 5},     {5, 5},       {7, 10},
                            {10, 10},  {11, 20},  {0.3, 0.5},   {0.07, 0.1},  {0.001, 0.001}, {130, 200},
                            {460, 500}, {501, 1000}, {1e5, 1e5}, {0, 1e-6},   {-3, 1e-6}};
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.minimum);
    EXPECT_DOUBLE_EQ(RoundStep(c.minimum), c.expected);
  }
  // Unlike RoundStep, which keeps a value that is already round, this one moves on to the next
  // larger step, so repeated calls make progress.
  EXPECT_DOUBLE_EQ(NextRoundStep(1), 2);
  EXPECT_DOUBLE_EQ(NextRoundStep(2), 5);
  EXPECT_DOUBLE_EQ(NextRoundStep(5), 10);
  EXPECT_DOUBLE_EQ(NextRoundStep(0.5), 1);
}

// Both ends of the range count, but ticks sit on multiples of the step and not at offsets from the
// minimum: 45 to 870 by 200 starts at 200. Reversed, infinite or overcrowded ranges give an empty
// list.
TEST(TickValues, AreTheMultiplesOfTheStepInTheRange) {
  EXPECT_EQ(TickValues(-250, 0, 50), (std::vector<double>{-250, -200, -150, -100, -50, 0}));
  EXPECT_EQ(TickValues(45, 870, 200), (std::vector<double>{200, 400, 600, 800}));
  EXPECT_EQ(TickValues(-12.3, 12.3, 5), (std::vector<double>{-10, -5, 0, 5, 10}));
  EXPECT_EQ(TickValues(3, 3, 1), (std::vector<double>{3}));
  EXPECT_TRUE(TickValues(1, 0, 1).empty());
  EXPECT_TRUE(TickValues(0, std::numeric_limits<double>::infinity(), 1).empty());
  EXPECT_TRUE(TickValues(0, 1e9, 1).empty()) << "more ticks than any window can show";
  EXPECT_EQ(StepDecimals(5), 0);
  EXPECT_EQ(StepDecimals(0.5), 1);
  EXPECT_EQ(StepDecimals(0.02), 2);
}

// The whole part is the index of the mark below, the fraction the linear share of the gap: 80 lies
// (80 - 60) / (100 - 60) = 0.5 past index 2, hence 2.5. Values below the first mark, an empty list
// and a list out of order give no result, even when the value itself is in the list, as 50 is.
TEST(FractionalIndex, InterpolatesBetweenAscendingMarks) {
  const std::vector<float> mhz = {45, 50, 60, 100};
  EXPECT_DOUBLE_EQ(*FractionalIndex(mhz, 45), 0.0);
  EXPECT_DOUBLE_EQ(*FractionalIndex(mhz, 55), 1.5);
  EXPECT_DOUBLE_EQ(*FractionalIndex(mhz, 80), 2.5);
  EXPECT_DOUBLE_EQ(*FractionalIndex(mhz, 100), 3.0);
  EXPECT_FALSE(FractionalIndex(mhz, 44).has_value());
  const std::vector<float> unordered = {45, 60, 50};
  EXPECT_FALSE(FractionalIndex(unordered, 50).has_value());
  EXPECT_FALSE(FractionalIndex(std::vector<float>{}, 1).has_value());
}

// A replay into the display ring as the decoder stores it: every sample
// records its sweep position; after the samples counted in `breaks` the
// sweep is broken off (a stop, a receiver reset) and the next one starts at
// position 0.
struct ReplayCase {
  const char* name;
  int channels;
  int samples;              // stored in all, the last one a position-0 sample unless broken
  std::vector<int> breaks;  // samples stored when a sweep is broken off, ascending

  friend void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.name; }
};

class SpectrogramWalkTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(SpectrogramWalkTest, EverySampleLandsInTheRowOfItsChannel) {
  constexpr int kRing = 20000;
  const ReplayCase& c = GetParam();
  std::vector<std::uint16_t> positions(kRing, kUnwrittenPosition);
  // Kept beside the ring because positions alone cannot tell two sweeps apart; the walk never sees
  // it.
  std::vector<int> sweepOf(kRing, -1);  // which sweep each slot holds
  int write = 0;
  int position = 0;
  int sweep = 0;
  std::size_t nextBreak = 0;
  for (int n = 0; n < c.samples; ++n) {
    positions[write] = static_cast<std::uint16_t>(position);
    sweepOf[write] = sweep;
    write = (write + 1) % kRing;
    ++position;
    const bool broken = nextBreak < c.breaks.size() && n + 1 == c.breaks[nextBreak];
    if (broken) ++nextBreak;
    // A break that falls on the last channel ends the sweep once, not twice, since both causes
    // share this branch.
    if (position == c.channels || broken) {
      position = 0;
      ++sweep;
    }
  }
  // Integer division: at 120 channels 166 columns fit and 80 slots are left over.
  const int columns = kRing / c.channels;
  const std::vector<SpectrogramCell> cells = SpectrogramCells(positions, write, c.channels, columns);
  ASSERT_FALSE(cells.empty());
  std::vector<int> sweepOfColumn(columns, -1);
  int lastColumn = -1;
  for (const SpectrogramCell& cell : cells) {
    ASSERT_EQ(cell.row, positions[cell.slot]) << "slot " << cell.slot;
    ASSERT_GE(cell.column, lastColumn) << "oldest first";
    lastColumn = cell.column;
    // One column, one sweep.
    if (sweepOfColumn[cell.column] < 0) sweepOfColumn[cell.column] = sweepOf[cell.slot];
    ASSERT_EQ(sweepOfColumn[cell.column], sweepOf[cell.slot]) << "column " << cell.column;
  }
  // The allowance covers two sweeps plus 200 cells, for the partly overwritten oldest sweep, the
  // unfinished newest one and short broken ones. At 200 channels at least 19400 cells must come
  // back.
  EXPECT_GE(cells.size(), static_cast<std::size_t>(kRing - 2 * c.channels - 200)) << "every sweep shown";
  EXPECT_EQ(cells.back().column, columns - 1);
  // The newest sweep ends the picture: a whole one, or one broken off short.
  const int newestRow = c.breaks.empty() || c.breaks.back() != c.samples - 1 ? c.channels - 1
                                                                              : (c.breaks.back() - 1) % c.channels;
  // In the last replay 30120 samples are stored before the break, so the broken sweep ends at row
  // 30119 % 200 = 119. The modulo holds only because whole sweeps precede it.
  EXPECT_EQ(cells.back().row, newestRow);
}

// Every replay stores more than 20000 samples, so the ring is full and has wrapped. The channel
// counts cover rings that divide evenly (200, 500, 1) and ones that do not (120, 240, 7). The
// stops at 90080 and 95133 leave sweeps of 80 and 53 samples among the last 20000.
INSTANTIATE_TEST_SUITE_P(
    Replay, SpectrogramWalkTest,
    ::testing::Values(ReplayCase{"TwoHundredChannelsManyWraps", 200, 200 * 4000 + 1, {}},
                      ReplayCase{"ChannelCountThatLeavesEightyOver", 120, 120 * 3001 + 1, {}},
                      ReplayCase{"LineRateProgram", 240, 240 * 2000 + 1, {}},
                      ReplayCase{"FiveHundredChannels", 500, 500 * 777 + 1, {}},
                      ReplayCase{"OneChannel", 1, 50001, {}},
                      ReplayCase{"SevenChannels", 7, 7 * 9000 + 1, {}},
                      ReplayCase{"SweepsBrokenOffByStops", 200, 100000, {90080, 95133}},
                      ReplayCase{"BrokenSweepJustBeforeTheRedraw", 200, 200 * 150 + 120 + 1, {200 * 150 + 120}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no position recorded, the slots are still laid out as 100 columns of 200 rows, giving 20000
// cells. A channel count of 0 must return nothing.
TEST(SpectrogramWalk, AnEmptiedRingDrawsWholeColumnsAndAShortRingNothingAmiss) {
  const std::vector<std::uint16_t> emptied(20000, kUnwrittenPosition);
  const std::vector<SpectrogramCell> cells = SpectrogramCells(emptied, 0, 200, 100);
  ASSERT_EQ(cells.size(), 20000u);
  EXPECT_EQ(cells.front().column, 0);
  EXPECT_EQ(cells.front().row, 0);
  EXPECT_EQ(cells.back().row, 199);
  EXPECT_TRUE(SpectrogramCells(emptied, 0, 0, 100).empty());
  // Positions of a longer program than the one now loaded are left out.
  const std::vector<std::uint16_t> longer = {0, 1, 2, 3, 300, 0, 1, 2, 3, 0};
  for (const SpectrogramCell& cell : SpectrogramCells(longer, 10, 4, 2)) EXPECT_LT(cell.row, 4);
}

}  // namespace
