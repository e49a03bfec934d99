#pragma once
// A station program and a scene for runs of the simulated receiver with a
// type III burst: 200 channels from 45 to 870 MHz at 4 sweeps a second, and
// the seed of a scene whose first burst after noon comes when a test wants it.
#include <cstdint>
#include <cstdio>
#include <string>

#include <memory>

#include "rxsim/receiver_simulator.h"
#include "rxsim/scene.h"

inline constexpr double kSceneNoon = 12 * 3600;

inline std::string Program200() {
  std::string text =
      "[number_of_measurements_per_sweep]=200\n[number_of_sweeps_per_second]=4\n"
      "[external_lo]=0.0\n[on_line_testpoint_number]=100\n";
  char line[40];
  for (int k = 1; k <= 200; ++k) {
    std::snprintf(line, sizeof line, "[%04d]=%.3f,0\n", k, 45.0 + (k - 1) * 825.0 / 199);
    text += line;
  }
  return text;
}

// A seed whose first type III burst (of `strengths`) after noon starts
// between `from` and `to` (seconds of the day), and that burst.
inline std::uint32_t SeedWithBurstAt(const SceneStrengths& strengths, double from, double to, SceneEvent& burst) {
  for (std::uint32_t seed = 1;; ++seed) {
    const Scene scene(strengths, seed);
    const auto events = scene.eventsStarting(kSceneNoon, kSceneNoon + 600);
    if (!events.empty() && events[0].start >= from && events[0].start <= to) {
      burst = events[0];
      return seed;
    }
  }
}

// The simulated receiver from noon on, with a type III burst of 12 sigma
// starting 100 to 200 s after noon: `burst`.
inline SimulatorSettings ReceiverWithABurst(SceneEvent& burst) {
  const SceneStrengths strengths{.typeIII = 12};
  SimulatorSettings receiver;
  receiver.seed = SeedWithBurstAt(strengths, kSceneNoon + 100, kSceneNoon + 200, burst);
  receiver.secondsOfDayAtStart = kSceneNoon;
  receiver.scene = std::make_shared<const Scene>(strengths, receiver.seed);
  return receiver;
}
