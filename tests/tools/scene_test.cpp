/*
 * Checks the scenes of simulated radio events, from the text that asks for them to the samples
 * they produce. ParseScene turns a list into strengths, and a Scene built from strengths and a
 * seed yields its events and their level at a frequency and time. The tests take an event from the
 * schedule and probe the level around its own front or lane, so they need no fixed times. The last
 * two hand the scene to a SignalModel and compare its samples with values worked out separately.
 */
#include "rxsim/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "rxsim/signal_model.h"

namespace {

constexpr double kDay = 86400;

// Returns the earliest event of the kind in the first day. If there is none the test is marked as
// failed, and a default event is returned because a fatal assertion cannot be used in a function
// with a result.
SceneEvent First(const Scene& scene, SceneKind kind) {
  for (const SceneEvent& e : scene.eventsStarting(0, kDay)) {
    if (e.kind == kind) return e;
  }
  ADD_FAILURE() << "no " << SceneKindName(kind);
  return SceneEvent{kind};
}

TEST(Scene, ParsesItsListAndRefusesWhatItDoesNotKnow) {
  std::string error;
  const auto scene = ParseScene("iii:7.5,ii,carriers:30", error);
  ASSERT_TRUE(scene) << error;
  EXPECT_EQ(scene->typeIII, 7.5);
  EXPECT_EQ(scene->typeII, 6);  // its usual strength
  EXPECT_EQ(scene->carriers, 30);
  // An element not named in the list keeps strength 0.
  EXPECT_EQ(scene->typeIV, 0);
  const std::pair<const char*, const char*> bad[] = {
      {"v:3", "unknown scene element: v"},
      {"iii:", "bad strength for iii: "},
      {"iii:-1", "bad strength for iii: -1"},
      {"iii:8x", "bad strength for iii: 8x"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(ParseScene(text, error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(Scene, EveryKindComesOncePerSlotTheSameForTheSameSeed) {
  // All strengths are above zero, so each kind appears. The counts give the slots: 144 type III in
  // a day is one every 600 s, 1440 spikes one every 60 s, while the steady carrier comes once for
  // the day.
  SceneStrengths all{8, 6, 5, 20, 25, 30, 25, 10};
  const Scene scene(all, 4), same(all, 4), other(all, 5);
  std::map<SceneKind, int> count;
  const auto events = scene.eventsStarting(0, kDay);
  for (const SceneEvent& e : events) ++count[e.kind];
  EXPECT_EQ(count[SceneKind::TypeIII], 144);
  EXPECT_EQ(count[SceneKind::TypeII], 24);
  EXPECT_EQ(count[SceneKind::TypeIV], 6);
  EXPECT_EQ(count[SceneKind::Spike], 1440);
  EXPECT_EQ(count[SceneKind::Impulse], 288);
  EXPECT_EQ(count[SceneKind::BlinkingCarrier], 720);
  EXPECT_EQ(count[SceneKind::Carrier], 1);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                             [](const SceneEvent& a, const SceneEvent& b) { return a.start < b.start; }));
  EXPECT_EQ(SceneTruthLine(same.eventsStarting(0, kDay)[5]), SceneTruthLine(events[5]));
  EXPECT_NE(SceneTruthLine(other.eventsStarting(0, kDay)[5]), SceneTruthLine(events[5]));
}

TEST(Scene, TypeIIIFollowsTheDriftLaw) {
  const Scene scene({.typeIII = 8}, 2);
  const SceneEvent e = First(scene, SceneKind::TypeIII);
  // At least 0.3 of the 825 MHz band, or 247.5 MHz; the small allowance is for rounding.
  EXPECT_GE(e.highMHz - e.lowMHz, 0.3 * (870 - 45) - 1e-9);
  for (const double f : {e.lowMHz + 1, (e.lowMHz + e.highMHz) / 2, e.highMHz - 1}) {
    // The drift as a central difference, 0.02 MHz over the time the front takes to cross it. It is
    // negative because the front reaches the higher frequency first.
    const double rate = 0.02 / (e.frontSeconds(f + 0.01) - e.frontSeconds(f - 0.01));
    // At 100 MHz the law gives about -19.4 MHz per second. The tolerance grows with the same power
    // of f and so stays near 1.5 % everywhere.
    EXPECT_NEAR(rate, -0.0672 * std::pow(f, 1.23), 1e-3 * std::pow(f, 1.23)) << f;
    // Quiet before the front, at its peak just after it.
    EXPECT_EQ(scene.level(f, e.frontSeconds(f) - 0.05), 0);
    EXPECT_NEAR(scene.level(f, e.frontSeconds(f) + 0.3), 8 * SignalModel::kNoiseDigits, 0.5);
  }
  // Above the event's highest frequency the level is exactly zero.
  EXPECT_EQ(scene.level(e.highMHz + 5, e.frontSeconds(e.highMHz) + 0.3), 0);
}

TEST(Scene, TypeIIHasAHarmonicLaneAtTwiceItsFrequency) {
  const Scene scene({.typeII = 6}, 9);
  SceneEvent e = First(scene, SceneKind::TypeII);
  // Not every type II has a harmonic, so the later hourly slots are searched until one does.
  for (std::int64_t slot = 1; !e.harmonic && slot < 24; ++slot) e = scene.eventsStarting(slot * 3600.0, kDay)[0];
  ASSERT_TRUE(e.harmonic);
  EXPECT_LT(e.driftMHzPerS, 0);
  EXPECT_GT(e.driftMHzPerS, -1);
  const double middle = (e.start + e.end) / 2;
  const double lane = e.laneMHz(middle);
  EXPECT_NEAR(scene.level(lane, middle), 6 * SignalModel::kNoiseDigits, 0.1);
  EXPECT_NEAR(scene.level(2 * lane, middle), 0.8 * 6 * SignalModel::kNoiseDigits, 0.1);
  // Halfway between the two lanes next to nothing is left, so they are separate and not one broad
  // band.
  EXPECT_LT(scene.level(1.5 * lane, middle), 0.01);
  EXPECT_EQ(scene.level(lane, e.end + 1), 0);
}

TEST(Scene, InPlaceOfTheUsualBurstsInTheSignalModel) {
  const auto scene = std::make_shared<const Scene>(SceneStrengths{.carriers = 30}, 3);
  // Both models share the seed, so their quiet level and noise agree and only the bursts can
  // differ.
  const SignalModel withScene(3, scene), usual(3);
  const SceneEvent carrier = First(*scene, SceneKind::Carrier);
  const double mhz = (carrier.lowMHz + carrier.highMHz) / 2;
  int burstSamples = 0;
  for (double t = 0; t < 600; t += 0.25) {
    const double quiet = usual.quietLevel(500, t) + usual.noise(500, t);
    EXPECT_EQ(withScene.sample(500, t), SignalModel::Digits(quiet)) << t;  // no usual burst
    // Counts the samples the usual bursts change. Without any, the comparison above would prove
    // nothing.
    burstSamples += usual.sample(500, t) != SignalModel::Digits(quiet);
    EXPECT_EQ(withScene.sample(mhz, t),
              SignalModel::Digits(usual.quietLevel(mhz, t) + usual.noise(mhz, t) + 30 * SignalModel::kNoiseDigits));
  }
  EXPECT_GT(burstSamples, 0);  // the usual model has a burst in those ten minutes
}

TEST(Scene, ASweepAtOnceIsTheSamplesOneByOne) {
  const auto scene = std::make_shared<const Scene>(SceneStrengths{8, 6, 5, 20, 25, 30, 25, 10}, 6);
  const SignalModel model(6, scene);
  std::vector<double> mhz(200);
  // 200 channels evenly spaced from 45 to 870 MHz, both ends included.
  for (int p = 0; p < 200; ++p) mhz[p] = 45 + p * 825.0 / 199;
  std::vector<std::uint16_t> sweep(200);
  for (const SceneEvent& e : scene->eventsStarting(0, 3600)) {
    // Just after an event's start, so that each sweep is taken while something is going on.
    const double t = e.start + 0.1;
    model.sweep(mhz, t, 0.00125, sweep);
    // Channel p is sampled p * 1.25 ms after the sweep begins, the pace of 800 samples per second.
    // One common time for the whole sweep would give other values.
    for (int p = 0; p < 200; ++p) ASSERT_EQ(sweep[p], model.sample(mhz[p], t + p * 0.00125)) << p;
  }
}

}  // namespace
