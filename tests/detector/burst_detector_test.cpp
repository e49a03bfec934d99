// The detector against synthetic sweeps: 200 channels from 45 to 870 MHz at
// four sweeps a second, Gaussian noise of 1.5 display steps over a rippled
// background, and one shape each.
#include "detector/burst_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kChannels = 200;
constexpr double kSweepsPerSecond = 4;
constexpr double kNoise = 1.5;                     // display steps
constexpr std::int64_t kDayMs = 1798416000000;     // 2026-12-28 00:00 UTC
// Noon UTC, so that even the longest run, an hour, stays within one day.
constexpr std::int64_t kStartMs = kDayMs + 43200000;

std::vector<float> Frequencies() {
  std::vector<float> f(kChannels);
  for (int p = 0; p < kChannels; ++p) f[p] = static_cast<float>(45.0 + p * 825.0 / (kChannels - 1));
  return f;
}

// Sky level added at a frequency and a time (seconds from the start), in noise.
using Shape = std::function<double(double mhz, double seconds)>;

// Type III: the front falls as df/dt = -0.0672 f^1.23 MHz/s from `topMHz`
// at `start`, rises in 0.3 s and decays in 2 s.
double FrontSeconds(double mhz, double topMHz) {
  // The speed law integrates to f^-0.23 growing by 0.23 * 0.0672 each second, so the difference
  // from the top gives the delay: 0 at topMHz and about 8.5 s from 800 down to 100 MHz. Above
  // topMHz it would be negative.
  return (std::pow(mhz, -0.23) - std::pow(topMHz, -0.23)) / (0.23 * 0.0672);
}
Shape TypeIII(double start, double lowMHz, double topMHz, double sigma) {
  return [=](double f, double t) {
    if (f < lowMHz || f > topMHz) return 0.0;
    const double since = t - start - FrontSeconds(f, topMHz);
    if (since < 0) return 0.0;
    // Both branches give sigma at 0.3 s, so the curve has no jump there; at 2.3 s it is down to
    // sigma / e.
    return sigma * (since < 0.3 ? since / 0.3 : std::exp(-(since - 0.3) / 2.0));
  };
}
// Type II: a lane 6 % wide in frequency falling at `drift` MHz/s from `fromMHz`.
Shape TypeII(double start, double seconds, double fromMHz, double drift, double sigma) {
  return [=](double f, double t) {
    const double since = t - start;
    if (since < 0 || since > seconds) return 0.0;
    const double lane = fromMHz + drift * since;
    // The width scales with the lane: 18 MHz at 300 MHz and less lower down. At that distance from
    // the middle the level is sigma / e. A drift of -0.4 over 240 s brings the lane from 300 to
    // 204 MHz.
    const double d = (f - lane) / (0.06 * lane);
    return sigma * std::exp(-d * d);
  };
}
Shape Continuum(double start, double seconds, double lowMHz, double highMHz, double sigma) {
  return [=](double f, double t) {
    const double since = t - start;
    if (since < 0 || since > seconds || f < lowMHz || f > highMHz) return 0.0;
    // The smallest of the three wins: 30 s after the start or before the end the factor is 0.5. A
    // continuum shorter than two minutes would never reach sigma.
    const double edge = std::min({since, seconds - since, 60.0}) / 60.0;  // a minute to rise and to fall
    return sigma * edge;
  };
}
// Something in one time window over a range of frequencies: a sweep sees it
// only in the channels it measures meanwhile.
Shape Flash(double start, double seconds, double lowMHz, double highMHz, double sigma) {
  return [=](double f, double t) {
    return t >= start && t < start + seconds && f >= lowMHz && f <= highMHz ? sigma : 0.0;
  };
}
Shape Carrier(double mhz, double sigma, double onSeconds, double offSeconds) {
  return [=](double f, double t) {
    if (std::fabs(f - mhz) > 2.5) return 0.0;  // as wide as a channel: one or two are hit
    // The cycle begins switched on at time 0; 1e9 on and 0 off makes a carrier that stays on for
    // the whole run.
    return std::fmod(t, onSeconds + offSeconds) < onSeconds ? sigma : 0.0;
  };
}
Shape Step(double at, double lowMHz, double highMHz, double sigma) {
  return [=](double f, double t) { return t >= at && f >= lowMHz && f <= highMHz ? sigma : 0.0; };
}

Shape Sum(Shape a, Shape b) {
  return [=](double f, double t) { return a(f, t) + b(f, t); };
}
// The whole band rising steadily, as it does in the morning.
Shape Rising(double sigmaPerHour) {
  return [=](double, double t) { return sigmaPerHour * t / 3600; };
}

// The detector is kept beside its events so that a test can ask it for faults and masks, or feed
// it further sweeps, after Play.
struct Played {
  std::vector<BurstEvent> events;
  BurstDetector detector;
};

// Gives the detector a program, feeds it the shape sweep by sweep and gathers the events that
// setProgram, addSweep and finish return. The seed fixes the noise, so a run can be repeated. With
// 0 seconds no sweep is fed, which leaves the sweeps to the caller.
void Play(Played& run, const Shape& shape, double seconds, unsigned seed) {
  const std::vector<float> mhz = Frequencies();
  run.events = run.detector.setProgram("FRQ00001.CFG", mhz, kSweepsPerSecond);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, kNoise);
  std::vector<std::uint8_t> sweep(kChannels);
  const auto sweeps = static_cast<long>(seconds * kSweepsPerSecond);
  for (long s = 0; s < sweeps; ++s) {
    const double t = s / kSweepsPerSecond;
    for (int p = 0; p < kChannels; ++p) {
      // The channels of a sweep are measured one after the other, 1.25 ms apart, so a short flash
      // meets only those whose turn falls into it.
      const double at = t + p / kSweepsPerSecond / kChannels;
      const double level = 100 + 5 * std::sin(mhz[p] / 37.0) + kNoise * shape(mhz[p], at) + noise(random);
      // Clamped before the cast, which would otherwise wrap a level above 255 round to a small
      // one.
      sweep[p] = static_cast<std::uint8_t>(std::clamp(std::lround(level), 0l, 255l));
    }
    for (const BurstEvent& e : run.detector.addSweep(sweep, kStartMs + std::llround(t * 1000))) run.events.push_back(e);
  }
  for (const BurstEvent& e : run.detector.finish()) run.events.push_back(e);
}

std::vector<BurstEvent> Bursts(const std::vector<BurstEvent>& events) {
  std::vector<BurstEvent> bursts;
  std::copy_if(events.begin(), events.end(), std::back_inserter(bursts),
               [](const BurstEvent& e) { return e.type != BurstType::SINGLE; });
  return bursts;
}

struct ShapeCase {
  const char* name;
  Shape shape;
  double seconds;
  std::vector<BurstType> bursts;  // events other than SINGLE, in time order
  int singles;                    // SINGLE events at least (exactly, when 0; not counted, when negative)
};

class DetectorShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(DetectorShapes, FindsWhatWasThere) {
  const ShapeCase& c = GetParam();
  Played run;
  Play(run, c.shape, c.seconds, 7);
  std::vector<BurstType> types;
  for (const BurstEvent& e : Bursts(run.events)) types.push_back(e.type);
  std::vector<std::string_view> names;
  for (const BurstType t : types) names.push_back(BurstTypeName(t));
  EXPECT_EQ(types, c.bursts) << testing::PrintToString(names);
  const auto singles = std::count_if(run.events.begin(), run.events.end(),
                                     [](const BurstEvent& e) { return e.type == BurstType::SINGLE; });
  if (c.singles == 0) {
    EXPECT_EQ(singles, 0);
  } else if (c.singles > 0) {
    EXPECT_GE(singles, c.singles);
  }
  for (const BurstEvent& e : run.events) {
    EXPECT_LE(e.startMs, e.peakMs);
    EXPECT_LE(e.peakMs, e.endMs);
    EXPECT_LE(e.lowMHz, e.highMHz);
  }
}

const auto t0 = 120.0;  // seconds: after the backgrounds have settled

// Spike lasts 45 ms and covers the turns of channels 62 to 71, which are all those between 300 and
// 340 MHz, in one sweep. ImpulsiveInterference spans the band, but its 80 ms meet only about 64
// channels. Between 600 and 603 MHz lies a single channel, 134 at 600.5 MHz. The rise under
// TypeIVOnARisingBackground comes to 4 noise widths in 2400 s, as much as the continuum itself.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectorShapes,
    testing::Values(
        ShapeCase{"NoiseOnly", [](double, double) { return 0.0; }, 1800, {}, 0},
        ShapeCase{"TypeIII", TypeIII(t0, 100, 800, 8), 300, {BurstType::III}, 0},
        ShapeCase{"TypeII", TypeII(t0, 240, 300, -0.4, 7), 480, {BurstType::II}, 0},
        ShapeCase{"TypeIV", Continuum(t0, 900, 150, 700, 5), 1200, {BurstType::IV}, 0},
        ShapeCase{"Spike", Flash(t0 + 0.075, 0.045, 300, 340, 20), 300, {}, 1},
        ShapeCase{"ImpulsiveInterference", Flash(t0, 0.08, 45, 870, 25), 300, {}, 1},
        ShapeCase{"SteadyCarrier", Carrier(500, 30, 1e9, 0), 900, {}, 0},
        ShapeCase{"CarrierComingAndGoing", Carrier(333, 25, 20, 40), 1800, {}, 0},
        ShapeCase{"StepDownOfTheBand", Step(t0, 45, 870, -6), 900, {}, 0},
        ShapeCase{"StepUpOfOneChannel", Step(t0, 600, 603, 20), 900, {}, 0},
        ShapeCase{"BandRisingAsFastAsAtSunrise", Rising(12), 3600, {}, -1},
        ShapeCase{"TypeIVOnARisingBackground", Sum(Continuum(t0, 1500, 150, 700, 4), Rising(6)), 2400,
                  {BurstType::IV}, -1},
        ShapeCase{"ImpulseOverATypeII", Sum(TypeII(t0, 240, 300, -0.4, 7), Flash(t0 + 120.01, 0.08, 45, 870, 25)),
                  480, {BurstType::II}, 0}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(BurstDetector, TypeIIIOnsetPeakAndDriftFollowTheFront) {
  Played run;
  Play(run, TypeIII(t0, 100, 800, 8), 300, 11);
  const std::vector<BurstEvent> bursts = Bursts(run.events);
  ASSERT_EQ(bursts.size(), 1u);
  const BurstEvent& e = bursts[0];
  EXPECT_NEAR(static_cast<double>(e.startMs - kStartMs) / 1000.0, t0, 1.0);
  EXPECT_NEAR(e.lowMHz, 100, 10);
  EXPECT_NEAR(e.highMHz, 800, 10);
  // The same least-squares slope over the true peak times of the channels.
  double tMean = 0, fMean = 0;
  int n = 0;
  for (const float f : Frequencies()) {
    // Only channels inside the reported band count, so that the expected slope is taken over the
    // frequencies of the event.
    if (f < e.lowMHz || f > e.highMHz) continue;
    // The level peaks 0.3 s after the front; being the same for each channel, this moves the mean
    // but not the slope.
    tMean += FrontSeconds(f, 800) + 0.3, fMean += f, ++n;
  }
  tMean /= n, fMean /= n;
  double tt = 0, tf = 0;
  for (const float f : Frequencies()) {
    if (f < e.lowMHz || f > e.highMHz) continue;
    const double dt = FrontSeconds(f, 800) + 0.3 - tMean;
    tt += dt * dt, tf += dt * (f - fMean);
  }
  // Slope of frequency over time, in MHz/s. The front slows as it falls, so one straight line is
  // only an average and depends on the channels used.
  const double drift = tf / tt;
  EXPECT_NEAR(e.driftMHzPerS, drift, 0.25 * std::fabs(drift)) << drift;
  EXPECT_GE(e.peakSigma, 6.0);
}

TEST(BurstDetector, OneSweepOfImpulsiveInterferenceIsNoPeakOfTheBurstUnderIt) {
  Played run;
  // After 120 s the lane is at 252 MHz, and the flash then meets about 64 channels from roughly 78
  // to 339 MHz, so it lies right across the lane. Together they reach up to 32 noise widths, which
  // is why a peak below 15 shows that the flash was not taken for it.
  Play(run, Sum(TypeII(t0, 240, 300, -0.4, 7), Flash(t0 + 120.01, 0.08, 45, 870, 25)), 480, 4);
  const std::vector<BurstEvent> bursts = Bursts(run.events);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_LT(bursts[0].peakSigma, 15);
  EXPECT_LT(bursts[0].driftMHzPerS, 0);
  EXPECT_GT(bursts[0].driftMHzPerS, -1);
}

TEST(BurstDetector, CarrierIsMaskedAndCounted) {
  Played run;
  Play(run, Carrier(500, 30, 1e9, 0), 600, 3);
  const std::vector<float> mhz = Frequencies();
  // The nearest channel is 110 at 501.0 MHz; channel 109 at 496.9 MHz lies outside the 2.5 MHz of
  // the carrier.
  const int position = static_cast<int>(std::min_element(mhz.begin(), mhz.end(), [](float a, float b) {
                                           return std::fabs(a - 500) < std::fabs(b - 500);
                                         }) - mhz.begin());
  EXPECT_NE(run.detector.fault(position), ChannelFault::None);
  EXPECT_EQ(run.detector.fault(position + 20), ChannelFault::None);
  const std::vector<int> bad = run.detector.badPositions();
  ASSERT_FALSE(bad.empty());
  EXPECT_LE(bad.size(), 2u);
  EXPECT_LE(std::abs(bad[0] - position), 1);
  // badPositions() leaves out the housekeeping positions while maskedChannels() counts them, so
  // the two differ by exactly that number.
  EXPECT_EQ(static_cast<int>(bad.size()), run.detector.maskedChannels() - BurstDetector::kHousekeepingPositions);
  // The housekeeping positions are left out as well.
  EXPECT_GE(run.detector.maskedChannels(), BurstDetector::kHousekeepingPositions + 1);
  EXPECT_LE(run.detector.maskedChannels(), BurstDetector::kHousekeepingPositions + 3);
}

TEST(BurstDetector, StuckAndSaturatedChannelsAreMasked) {
  BurstDetector detector;
  const std::vector<float> mhz = Frequencies();
  detector.setProgram("FRQ00001.CFG", mhz, kSweepsPerSecond);
  std::mt19937 random(5);
  std::normal_distribution<double> noise(100.0, kNoise);
  std::vector<std::uint8_t> sweep(kChannels);
  for (int s = 0; s < 600; ++s) {
    for (int p = 0; p < kChannels; ++p) sweep[p] = static_cast<std::uint8_t>(std::lround(noise(random)));
    sweep[50] = 0;
    // 97 is close to the normal level of 100: what gives this channel away is that it does not
    // move.
    sweep[51] = 97;
    // At the top value in nine sweeps of ten; the dip to 250 keeps it from being constant, so it
    // must count as Saturated and not as Stuck.
    sweep[120] = s % 10 == 0 ? 250 : 255;
    detector.addSweep(sweep, kStartMs + s * 250);
  }
  EXPECT_EQ(detector.fault(50), ChannelFault::Stuck);
  EXPECT_EQ(detector.fault(51), ChannelFault::Stuck);
  EXPECT_EQ(detector.fault(120), ChannelFault::Saturated);
  EXPECT_EQ(detector.fault(121), ChannelFault::None);
}

TEST(BurstDetector, APauseOfTheSweepsEndsAnEventAndSweepsOutOfOrderAreIgnored) {
  Played run;
  // Run for 0 seconds to set the program only; the shape is never called.
  Play(run, [](double f, double) { return f > 400 && f < 600 ? 10.0 : 0.0; }, 0, 1);
  BurstDetector& d = run.detector;
  std::vector<std::uint8_t> quiet(kChannels, 100), loud(kChannels, 100);
  // Channels 100 to 139 rise by 40 steps, far above the quiet levels of 99 to 101.
  std::fill(loud.begin() + 100, loud.begin() + 140, 140);
  std::vector<BurstEvent> out;
  std::mt19937 random(2);
  for (int s = 0; s < 400; ++s) {
    for (int p = 0; p < kChannels; ++p) quiet[p] = static_cast<std::uint8_t>(99 + random() % 3);
    d.addSweep(quiet, kStartMs + s * 250);
  }
  out = d.addSweep(loud, kStartMs + 400 * 250);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.addSweep(loud, kStartMs + 400 * 250).empty());  // not later: ignored
  // The gap ends the event within this call, without finish(). Only one loud sweep was accepted,
  // which makes it a SINGLE with a drift of 0.
  out = d.addSweep(quiet, kStartMs + 400 * 250 + 60000);       // a minute later
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, BurstType::SINGLE);
  EXPECT_EQ(out[0].driftMHzPerS, 0);
}

}  // namespace
