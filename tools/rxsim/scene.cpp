/*
 * Works out which bursts and interference a scene holds at a given time and how much they add to a
 * sample. Time is cut into slots per kind, and eventIn() derives a slot's event afresh from the
 * seed, so no event is stored. The level of a sample and the truth lists both go through
 * eventsDuring(), which makes them describe the same events. ParseScene() supplies the strengths,
 * and a kind with strength 0 gets no slots.
 */
#include "rxsim/scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rxsim/seeded_random.h"
#include "rxsim/signal_model.h"

// The order must match the fields that SceneTruthLine() prints.
const char kSceneTruthColumns[] = "kind,start_s,end_s,low_mhz,high_mhz,drift_mhz_s,peak_sigma";

namespace {

constexpr double kLow = SignalModel::kBandLowMHz, kHigh = SignalModel::kBandHighMHz;
constexpr double kDay = 86400;
// df/dt = -kDriftFactor f^kDriftPower MHz/s for type III bursts.
constexpr double kDriftFactor = 0.0672, kDriftPower = 1.23;

// Ties a kind to its name in the scene text, its field in SceneStrengths and the strength it takes
// when none is given. A new kind needs a row here, a slot length in slots(), and cases in
// eventIn() and SceneEvent::level().
struct KindText {
  SceneKind kind;
  const char* name;
  double SceneStrengths::*strength;
  double usual;
};
constexpr KindText kKinds[] = {
    {SceneKind::TypeIII, "iii", &SceneStrengths::typeIII, 8},
    {SceneKind::TypeII, "ii", &SceneStrengths::typeII, 6},
    {SceneKind::TypeIV, "iv", &SceneStrengths::typeIV, 5},
    {SceneKind::Spike, "spikes", &SceneStrengths::spikes, 20},
    {SceneKind::Impulse, "impulses", &SceneStrengths::impulses, 25},
    {SceneKind::Carrier, "carriers", &SceneStrengths::carriers, 30},
    {SceneKind::BlinkingCarrier, "blinking", &SceneStrengths::blinking, 25},
    {SceneKind::DailyChange, "daily", &SceneStrengths::daily, 10},
};

// A half-period cosine from 0 to 1 over `seconds`.
double Ramp(double t, double seconds) {
  // Holding 0 and 1 outside the ramp lets callers multiply a rise by a fall; between the two, both
  // factors are 1.
  if (t <= 0) return 0;
  if (t >= seconds) return 1;
  return 0.5 - 0.5 * std::cos(3.141592653589793 * t / seconds);
}

double Between(double u, double low, double high) { return low + u * (high - low); }

}  // namespace

std::string_view SceneKindName(SceneKind kind) {
  for (const KindText& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

// An empty text gives a scene with every strength 0. A trailing comma is accepted, but an empty
// item before another comma is an unknown element. When a kind is named twice the later strength
// wins.
std::optional<SceneStrengths> ParseScene(std::string_view text, std::string& error) {
  SceneStrengths strengths;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string item(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const KindText* kind = nullptr;
    for (const KindText& k : kKinds) {
      if (name == k.name) kind = &k;
    }
    if (kind == nullptr) {
      error = "unknown scene element: " + name;
      return std::nullopt;
    }
    double strength = kind->usual;
    if (colon != std::string::npos) {
      const std::string value = item.substr(colon + 1);
      char* end = nullptr;
      errno = 0;
      strength = std::strtod(value.c_str(), &end);
      // strtod() accepts an empty text without complaint, hence the separate test. Writing
      // !(strength > 0) also rejects NaN, and the upper limit rejects infinity.
      if (errno != 0 || value.empty() || *end != '\0' || !(strength > 0) || strength > 1000) {
        error = "bad strength for " + name + ": " + value;
        return std::nullopt;
      }
    }
    strengths.*(kind->strength) = strength;
  }
  return strengths;
}

// The drift law integrated from highMHz down to f, so the result is `start` at the top of the band
// and later below it. From 800 MHz to 100 MHz the front takes (0.3467 - 0.2149) / (0.23 * 0.0672),
// about 8.5 s.
double SceneEvent::frontSeconds(double f) const {
  return start + (std::pow(f, 1 - kDriftPower) - std::pow(highMHz, 1 - kDriftPower)) /
                     ((kDriftPower - 1) * kDriftFactor);
}

// highMHz is the lane's frequency at `start`: from 300 MHz at -0.5 MHz/s it is at 250 MHz after
// 100 s.
double SceneEvent::laneMHz(double seconds) const { return highMHz + driftMHzPerS * (seconds - start); }

double SceneEvent::level(double f, double t) const {
  if (t < start || t >= end) return 0;
  const double peak = peakSigma * SignalModel::kNoiseDigits;
  switch (kind) {
    case SceneKind::TypeIII: {
      if (f < lowMHz || f > highMHz) return 0;
      const double since = t - frontSeconds(f);
      if (since < 0) return 0;
      // At 50 MHz the root is 2, so a fallSeconds of 1.5 decays over 3 s.
      const double decay = fallSeconds * std::sqrt(200.0 / f);  // longer at low frequencies
      return peak * (since < riseSeconds ? since / riseSeconds : std::exp(-(since - riseSeconds) / decay));
    }
    case SceneKind::TypeII: {
      const double envelope = Ramp(t - start, riseSeconds) * Ramp(end - t, fallSeconds);
      const double lane = laneMHz(t);
      // The distance from each lane in units of 5 % of its frequency, so the level drops to about
      // 37 % of the lane's peak at 5 % off. The harmonic is twice as wide in MHz.
      const double d1 = (f - lane) / (0.05 * lane), d2 = (f - 2 * lane) / (0.05 * 2 * lane);
      return peak * envelope * (std::exp(-d1 * d1) + (harmonic ? 0.8 * std::exp(-d2 * d2) : 0));
    }
    case SceneKind::TypeIV: {
      if (f < lowMHz || f > highMHz) return 0;
      // Fades in over the 40 MHz inside either edge; the nearer edge decides.
      const double edge = std::min({Ramp(f - lowMHz, 40), Ramp(highMHz - f, 40)});
      return peak * edge * Ramp(t - start, riseSeconds) * Ramp(end - t, fallSeconds);
    }
    case SceneKind::Spike:
    case SceneKind::Impulse:
    case SceneKind::Carrier:
    case SceneKind::BlinkingCarrier:
      return f >= lowMHz && f <= highMHz ? peak : 0;
    case SceneKind::DailyChange:
      // Highest at 06:00 and lowest at 18:00, when it takes digits away instead of adding them.
      return peak * std::sin(2 * 3.141592653589793 * t / kDay);
  }
  return 0;
}

// A slot must be long enough to hold its whole event, because eventsDuring() looks only at the
// slots that the asked time touches.
std::vector<Scene::Slots> Scene::slots() const {
  std::vector<Slots> all;
  const auto add = [&all](SceneKind kind, double strength, double seconds) {
    if (strength > 0) all.push_back({kind, strength, seconds});
  };
  add(SceneKind::TypeIII, strengths_.typeIII, 600);
  add(SceneKind::TypeII, strengths_.typeII, 3600);
  add(SceneKind::TypeIV, strengths_.typeIV, 4 * 3600);
  add(SceneKind::Spike, strengths_.spikes, 60);
  add(SceneKind::Impulse, strengths_.impulses, 300);
  add(SceneKind::Carrier, strengths_.carriers, kDay);
  add(SceneKind::BlinkingCarrier, strengths_.blinking, 120);
  add(SceneKind::DailyChange, strengths_.daily, kDay);
  return all;
}

// Each draw depends on the seed, the kind, its number n and the slot, not on the order of the
// calls. Renumbering the draws would change the scene that a seed gives.
SceneEvent Scene::eventIn(const Slots& s, std::int64_t slot) const {
  const auto u = [&](std::uint64_t n) { return Uniform(Key(seed_, static_cast<std::uint64_t>(s.kind) * 1000003 + n,
                                                           static_cast<std::uint64_t>(slot))); };
  SceneEvent e{s.kind};
  e.peakSigma = s.strength;
  const double slotStart = static_cast<double>(slot) * s.seconds;
  const auto place = [&](double seconds) {
    e.start = slotStart + u(1) * (s.seconds - seconds);
    e.end = e.start + seconds;
  };
  switch (s.kind) {
    case SceneKind::TypeIII: {
      const double span = Between(u(2), 0.3, 0.9) * (kHigh - kLow);
      e.lowMHz = Between(u(3), kLow, kHigh - span);
      e.highMHz = e.lowMHz + span;
      e.riseSeconds = 0.3;
      e.fallSeconds = 1.5;
      // The start and highMHz must be set before frontSeconds(), which reads both. The last 60 s
      // of the slot are left for the drift and the 15 s tail.
      e.start = slotStart + u(1) * (s.seconds - 60);
      const double front = e.frontSeconds(e.lowMHz) - e.start;
      e.end = e.start + front + 10 * e.fallSeconds;
      // The mean drift over the band, for the truth line; level() follows the curve in
      // frontSeconds() instead.
      e.driftMHzPerS = (e.lowMHz - e.highMHz) / front;
      break;
    }
    case SceneKind::TypeII:
      place(Between(u(2), 120, 480));
      e.highMHz = Between(u(3), 150, 350);
      e.driftMHzPerS = -Between(u(4), 0.1, 0.8);
      e.lowMHz = e.laneMHz(e.end);
      // The lane drifts down, so the harmonic is highest at the start: a lane from 300 MHz needs
      // the band to reach 600 MHz.
      e.harmonic = 2 * e.highMHz <= kHigh;  // the band is the fundamental lane's; the harmonic goes with it
      e.riseSeconds = e.fallSeconds = 15;
      break;
    case SceneKind::TypeIV:
      place(Between(u(2), 600, 2400));
      e.lowMHz = Between(u(3), kLow, 300);
      e.highMHz = std::min(kHigh, e.lowMHz + Between(u(4), 300, 600));
      e.riseSeconds = 120;
      e.fallSeconds = 300;
      break;
    case SceneKind::Spike:
      place(0.045);
      // Leaves room for the widest spike, 12 MHz, below the top of the band.
      e.lowMHz = Between(u(3), kLow, kHigh - 12);
      e.highMHz = e.lowMHz + Between(u(4), 5, 12);
      break;
    case SceneKind::Impulse:
      place(Between(u(2), 0.02, 0.1));
      e.lowMHz = kLow;
      e.highMHz = kHigh;
      break;
    case SceneKind::Carrier:
    case SceneKind::BlinkingCarrier: {
      // Always the same frequency for the seed, 2 MHz wide.
      const double mhz = Between(Uniform(Key(seed_, static_cast<std::uint64_t>(s.kind), 0)), kLow + 50, kHigh - 50);
      e.lowMHz = mhz - 1;
      e.highMHz = mhz + 1;
      if (s.kind == SceneKind::Carrier) {
        // Consecutive days meet without overlapping, since an event's end is not part of it.
        e.start = slotStart, e.end = slotStart + s.seconds;
      } else {
        place(Between(u(2), 5, 60));
      }
      break;
    }
    case SceneKind::DailyChange:
      e.start = slotStart, e.end = slotStart + s.seconds;
      e.lowMHz = kLow, e.highMHz = kHigh;
      break;
  }
  return e;
}

std::vector<SceneEvent> Scene::eventsDuring(double from, double to) const {
  std::vector<SceneEvent> events;
  for (const Slots& s : slots()) {
    // floor() rather than a plain cast, so that times before 0 also fall in the right slot.
    const auto first = static_cast<std::int64_t>(std::floor(from / s.seconds));
    const auto last = static_cast<std::int64_t>(std::floor(to / s.seconds));
    for (std::int64_t slot = first; slot <= last; ++slot) {
      SceneEvent e = eventIn(s, slot);
      if (e.start <= to && e.end > from) events.push_back(e);
    }
  }
  return events;
}

// The search also finds events already under way at `from`, which are removed here. The sort is
// needed because they come grouped by kind.
std::vector<SceneEvent> Scene::eventsStarting(double from, double to) const {
  std::vector<SceneEvent> events = eventsDuring(from, to);
  std::erase_if(events, [&](const SceneEvent& e) { return e.start < from || e.start >= to; });
  std::sort(events.begin(), events.end(), [](const SceneEvent& a, const SceneEvent& b) { return a.start < b.start; });
  return events;
}

// With both ends at t, one slot per kind is looked at, so at most one event of a kind counts.
double Scene::level(double f, double t) const {
  double sum = 0;
  for (const SceneEvent& e : eventsDuring(t, t)) sum += e.level(f, t);
  return sum;
}

std::string SceneTruthLine(const SceneEvent& e) {
  char line[160];
  // The line carries its own newline, as the truth file is written with fputs().
  std::snprintf(line, sizeof line, "%s,%.3f,%.3f,%.3f,%.3f,%.2f,%.1f\n", std::string(SceneKindName(e.kind)).c_str(),
                e.start, e.end, e.lowMHz, e.highMHz, e.driftMHzPerS, e.peakSigma);
  return line;
}
