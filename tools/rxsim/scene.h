#pragma once
// A scene for the simulated sky: bursts of the kinds an observer tells apart
// and the interference a station lives with, each at a chosen strength.
//
// Each kind has slots of its own length and one event in each slot, placed
// and shaped from the seed, so the scene is a pure function of the seed and
// the time (seconds since 00:00 UTC of the first day, as the signal model
// counts) and the truth of any stretch of time can be listed. Strengths are
// peaks in the detector noise (SignalModel::kNoiseDigits). Safe to share
// between threads (nothing is mutated).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class SceneKind {
  TypeIII,          // drifts as df/dt = -0.0672 f^1.23 MHz/s over 30-90 % of the band
  TypeII,           // a lane drifting below 1 MHz/s for 2-8 minutes, with its harmonic at twice the frequency
  TypeIV,           // broadband continuum for 10-40 minutes
  Spike,            // 45 ms over a few MHz
  Impulse,          // 20-100 ms over the whole band
  Carrier,          // steady interference in one channel
  BlinkingCarrier,  // interference in one channel that comes and goes
  DailyChange,      // the background rises and falls once a day
};

std::string_view SceneKindName(SceneKind kind);

struct SceneStrengths {
  // Peak in noise per kind; 0 leaves the kind out.
  double typeIII = 0, typeII = 0, typeIV = 0, spikes = 0, impulses = 0, carriers = 0, blinking = 0, daily = 0;
};

// "iii:8,ii:6,iv:5,spikes:20,impulses:25,carriers:30,blinking:25,daily:10";
// a kind without a strength takes its usual one. Nothing on a bad text, with `error` set.
std::optional<SceneStrengths> ParseScene(std::string_view text, std::string& error);

// One event of the scene, as it was sent.
struct SceneEvent {
  SceneKind kind;
  double start = 0, end = 0;  // s
  double lowMHz = 0, highMHz = 0;
  double peakSigma = 0;
  double driftMHzPerS = 0;    // type III: from the top to the bottom of its band; type II: of its lane
  // Shape.
  double riseSeconds = 0, fallSeconds = 0;
  bool harmonic = false;      // type II: with its lane at twice the frequency

  // Digits added at `frequencyMHz` and `seconds`.
  double level(double frequencyMHz, double seconds) const;
  // Type III: when its front passes `frequencyMHz`; type II: where its lane is at `seconds`.
  double frontSeconds(double frequencyMHz) const;
  double laneMHz(double seconds) const;
};

class Scene {
 public:
  Scene(SceneStrengths strengths, std::uint32_t seed) : strengths_(strengths), seed_(seed) {}

  // Digits the scene adds at `frequencyMHz` and `seconds`.
  double level(double frequencyMHz, double seconds) const;
  // The events that touch [from, to] (end is past their last instant), in the order of the kinds.
  std::vector<SceneEvent> eventsDuring(double from, double to) const;
  // The events that start in [from, to), in time order.
  std::vector<SceneEvent> eventsStarting(double from, double to) const;

 private:
  struct Slots {
    SceneKind kind;
    double strength;
    double seconds;  // one event in each
  };
  std::vector<Slots> slots() const;
  SceneEvent eventIn(const Slots& slots, std::int64_t slot) const;

  SceneStrengths strengths_;
  std::uint32_t seed_;
};

// A truth line: "kind,start_s,end_s,low_mhz,high_mhz,drift_mhz_s,peak_sigma".
std::string SceneTruthLine(const SceneEvent& event);
extern const char kSceneTruthColumns[];
