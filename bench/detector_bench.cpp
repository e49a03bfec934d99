// The burst detector over simulated days, faster than real time: the
// simulator's signal model with a scene (no pseudo-terminal) makes each
// day's sweeps of display bytes (200 channels, 4 sweeps a second), the
// detector runs over them, and its events are scored against the scene's
// truth. Per kind and strength: the share of bursts found (any event over
// the burst's time and band) and typed right, false events (any type but
// SINGLE over no burst) per day, the onset error and the drift error, and
// the detector's cost per sweep. Every day also carries steady carriers,
// carriers that come and go, impulsive interference, spikes and a slow
// daily change of the background.
//
// MERVANE_BENCH_FALSE_EVENTS=1 lists the false events, and the bursts typed
// wrongly with their event, on standard error.
//
// The day case of mervane-events: a day of 96 files of 200 x 3600 written by
// the station's FITS writer, run through the tool's code, timed on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "detector/burst_detector.h"
#include "detector/event_list.h"
#include "detector/utc_time.h"
#include "events/fits_events.h"
#include "memory_folder.h"
#include "products/fits_writer.h"
#include "rxsim/scene.h"
#include "rxsim/signal_model.h"

namespace {

constexpr int kChannels = 200;
constexpr int kSweepsPerSecond = 4;
constexpr double kDaySeconds = 86400;
constexpr int kSweepsPerDay = static_cast<int>(kDaySeconds) * kSweepsPerSecond;
constexpr int kSampleDivisor = 4;  // the receiver's 10-bit samples to display bytes, as the station divides
const std::int64_t kMidnightMs = EpochMsOfDate(2027, 1, 4);

std::vector<double> ProgramMHz() {
  std::vector<double> mhz(kChannels);
  for (int p = 0; p < kChannels; ++p) mhz[p] = 45.0 + p * 825.0 / (kChannels - 1);
  return mhz;
}

SceneStrengths WithInterference(SceneStrengths s) {
  s.carriers = 30;
  s.blinking = 25;
  s.impulses = 25;
  s.spikes = 20;
  s.daily = 10;
  return s;
}

struct Day {
  std::vector<std::uint8_t> bytes;  // kSweepsPerDay x kChannels, sweep order
  std::vector<SceneEvent> truth;
};

Day MakeDay(const SceneStrengths& strengths, std::uint32_t seed) {
  const auto scene = std::make_shared<const Scene>(strengths, seed);
  const SignalModel model(seed, scene);
  const std::vector<double> mhz = ProgramMHz();
  Day day;
  day.bytes.resize(static_cast<std::size_t>(kSweepsPerDay) * kChannels);
  std::vector<std::uint16_t> raw(kChannels);
  const double spacing = 1.0 / kSweepsPerSecond / kChannels;
  for (int s = 0; s < kSweepsPerDay; ++s) {
    model.sweep(mhz, static_cast<double>(s) / kSweepsPerSecond, spacing, raw);
    std::uint8_t* out = day.bytes.data() + static_cast<std::size_t>(s) * kChannels;
    for (int p = 0; p < kChannels; ++p) out[p] = static_cast<std::uint8_t>(raw[p] / kSampleDivisor % 256);
  }
  day.truth = scene->eventsStarting(0, kDaySeconds);
  return day;
}

std::vector<BurstEvent> RunDetector(const Day& day) {
  std::vector<float> mhz;
  for (const double f : ProgramMHz()) mhz.push_back(static_cast<float>(f));
  BurstDetector detector;
  std::vector<BurstEvent> events = detector.setProgram("FRQ00001.CFG", mhz, kSweepsPerSecond);
  for (int s = 0; s < kSweepsPerDay; ++s) {
    const std::span<const std::uint8_t> sweep(day.bytes.data() + static_cast<std::size_t>(s) * kChannels, kChannels);
    for (const BurstEvent& e : detector.addSweep(sweep, kMidnightMs + s * 1000LL / kSweepsPerSecond)) {
      events.push_back(e);
    }
  }
  for (const BurstEvent& e : detector.finish()) events.push_back(e);
  return events;
}

bool IsBurst(SceneKind kind) {
  return kind == SceneKind::TypeIII || kind == SceneKind::TypeII || kind == SceneKind::TypeIV;
}

double Seconds(std::int64_t ms) { return static_cast<double>(ms - kMidnightMs) / 1000.0; }

bool Overlaps(const BurstEvent& e, const SceneEvent& b) {
  constexpr double kMarginSeconds = 2;
  const double high = b.kind == SceneKind::TypeII && b.harmonic ? 2 * b.highMHz : b.highMHz;
  return Seconds(e.startMs) <= b.end + kMarginSeconds && Seconds(e.endMs) >= b.start - kMarginSeconds &&
         e.lowMHz <= high && e.highMHz >= b.lowMHz;
}

// The least-squares slope of frequency over the true time of the peak, per
// channel of the program within the event's and the burst's band: what the
// detector measures, without noise.
double TrueDrift(const BurstEvent& e, const SceneEvent& b) {
  if (b.kind == SceneKind::TypeII) {
    // The harmonic lane drifts twice as fast as the fundamental.
    const bool harmonic = b.harmonic && (e.lowMHz + e.highMHz) / 2 > 1.5 * b.laneMHz(Seconds(e.peakMs));
    return harmonic ? 2 * b.driftMHzPerS : b.driftMHzPerS;
  }
  if (b.kind != SceneKind::TypeIII) return 0;
  std::vector<std::pair<double, double>> points;
  for (const double f : ProgramMHz()) {
    if (f >= std::max(e.lowMHz, b.lowMHz) && f <= std::min(e.highMHz, b.highMHz)) {
      points.push_back({b.frontSeconds(f) + b.riseSeconds, f});
    }
  }
  double t = 0, f = 0;
  for (const auto& [pt, pf] : points) t += pt, f += pf;
  const double n = static_cast<double>(points.size());
  double tt = 0, tf = 0;
  for (const auto& [pt, pf] : points) tt += (pt - t / n) * (pt - t / n), tf += (pt - t / n) * (pf - f / n);
  return tt > 0 ? tf / tt : 0;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

BurstType TypeOf(SceneKind kind) {
  switch (kind) {
    case SceneKind::TypeIII:
      return BurstType::III;
    case SceneKind::TypeII:
      return BurstType::II;
    case SceneKind::TypeIV:
      return BurstType::IV;
    default:
      return BurstType::SINGLE;
  }
}

// What the days of one case found, summed over its days.
struct Tally {
  int days = 0, bursts = 0, found = 0, typed = 0, falseEvents = 0;
  std::vector<double> onset, drift;  // seconds; share of the true drift

  void add(const Day& day, const std::vector<BurstEvent>& events, SceneKind kind);
  void report(benchmark::State& state) const;
};

void Tally::add(const Day& day, const std::vector<BurstEvent>& events, SceneKind kind) {
  ++days;
  const bool listing = std::getenv("MERVANE_BENCH_FALSE_EVENTS") != nullptr;
  for (const SceneEvent& b : day.truth) {
    if (b.kind != kind || !IsBurst(kind)) continue;
    ++bursts;
    const BurstEvent* best = nullptr;
    const auto length = [](const BurstEvent* x) { return (x->endMs - x->startMs) * (x->type != BurstType::SINGLE); };
    for (const BurstEvent& e : events) {
      if (Overlaps(e, b) && (best == nullptr || length(&e) > length(best))) best = &e;
    }
    if (best == nullptr) continue;
    ++found;
    typed += best->type == TypeOf(kind);
    if (best->type != TypeOf(kind) && listing) {
      std::fprintf(stderr, "typed wrongly: %s  as %s", SceneTruthLine(b).c_str(), EventListRow(*best).c_str());
    }
    onset.push_back(std::fabs(Seconds(best->startMs) - b.start));
    const double truth = TrueDrift(*best, b);
    if (truth != 0) drift.push_back(std::fabs(best->driftMHzPerS - truth) / std::fabs(truth));
  }
  for (const BurstEvent& e : events) {
    if (e.type == BurstType::SINGLE) continue;
    const bool over = std::any_of(day.truth.begin(), day.truth.end(),
                                  [&e](const SceneEvent& b) { return IsBurst(b.kind) && Overlaps(e, b); });
    falseEvents += !over;
    if (!over && listing) std::fprintf(stderr, "false: %s", EventListRow(e).c_str());
  }
}

void Tally::report(benchmark::State& state) const {
  const auto within = [](const std::vector<double>& v, double limit) {
    return v.empty() ? 0.0
                     : static_cast<double>(std::count_if(v.begin(), v.end(), [limit](double x) { return x <= limit; })) /
                           static_cast<double>(v.size());
  };
  if (bursts > 0) {
    state.counters["bursts"] = bursts;
    state.counters["found"] = static_cast<double>(found) / bursts;
    state.counters["typed"] = static_cast<double>(typed) / bursts;
    state.counters["onset_median_s"] = Quantile(onset, 0.5);
    state.counters["onset_within_1s"] = within(onset, 1.0);
    if (!drift.empty()) {
      state.counters["drift_err_median"] = Quantile(drift, 0.5);
      state.counters["drift_within_25pct"] = within(drift, 0.25);
    }
  }
  state.counters["false_per_day"] = static_cast<double>(falseEvents) / days;
}

// `kind` at `sigma` over `days` days of their own seeds; a kind that is no burst: interference alone.
void BM_DetectorDays(benchmark::State& state, SceneKind kind, double sigma, int days) {
  SceneStrengths strengths;
  if (kind == SceneKind::TypeIII) strengths.typeIII = sigma;
  if (kind == SceneKind::TypeII) strengths.typeII = sigma;
  if (kind == SceneKind::TypeIV) strengths.typeIV = sigma;
  Tally tally;
  for (auto _ : state) {
    for (int d = 0; d < days; ++d) {
      state.PauseTiming();
      const Day day = MakeDay(WithInterference(strengths), 20270104 + static_cast<std::uint32_t>(d));
      state.ResumeTiming();
      const std::vector<BurstEvent> events = RunDetector(day);
      state.PauseTiming();
      tally.add(day, events, kind);
      state.ResumeTiming();
    }
  }
  tally.report(state);
  // Per sweep, and how much faster than the sweeps come.
  state.counters["sweeps"] = benchmark::Counter(static_cast<double>(kSweepsPerDay) * days,
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_real_time"] =
      benchmark::Counter(kDaySeconds * days, benchmark::Counter::kIsIterationInvariantRate);
}

#define DETECTOR_DAYS(name, kind, sigma, days) \
  BENCHMARK_CAPTURE(BM_DetectorDays, name, kind, sigma, days)->Unit(benchmark::kMillisecond)->Iterations(1)
DETECTOR_DAYS(interference_only, SceneKind::Carrier, 0, 3);
DETECTOR_DAYS(iii_4sigma, SceneKind::TypeIII, 4, 1);
DETECTOR_DAYS(iii_6sigma, SceneKind::TypeIII, 6, 2);
DETECTOR_DAYS(iii_10sigma, SceneKind::TypeIII, 10, 1);
DETECTOR_DAYS(ii_3sigma, SceneKind::TypeII, 3, 2);
DETECTOR_DAYS(ii_5sigma, SceneKind::TypeII, 5, 3);
DETECTOR_DAYS(ii_8sigma, SceneKind::TypeII, 8, 2);
DETECTOR_DAYS(iv_2sigma, SceneKind::TypeIV, 2, 3);
DETECTOR_DAYS(iv_4sigma, SceneKind::TypeIV, 4, 4);
DETECTOR_DAYS(iv_6sigma, SceneKind::TypeIV, 6, 3);

// A day of 15-minute files as the station writes them, then mervane-events' run over them.
void BM_EventsToolDay(benchmark::State& state) {
  const std::filesystem::path folder = MemoryBackedFolder("mervane_detector_bench");
  if (folder.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  constexpr int kFiles = 96, kColumns = 3600;
  const Day day = MakeDay(WithInterference({.typeIII = 8}), 7);
  std::vector<float> mhz;
  for (const double f : ProgramMHz()) mhz.push_back(static_cast<float>(f));
  FitsWriter writer;
  std::vector<std::filesystem::path> files;
  const std::string datapath = folder.string() + "/";
  for (int k = 0; k < kFiles; ++k) {
    std::vector<std::uint8_t> buffer(day.bytes.begin() + static_cast<std::ptrdiff_t>(k) * kColumns * kChannels,
                                     day.bytes.begin() + static_cast<std::ptrdiff_t>(k + 1) * kColumns * kChannels);
    FitsInput input;
    input.spectrogram = buffer;
    input.channels = kChannels;
    input.columns = kColumns;
    input.sweepsPerSecond = kSweepsPerSecond;
    const int minutes = k * 15;
    input.start = {2027, 1, 4, minutes / 60, minutes % 60, 0, 0};
    input.channelFrequency = mhz.data();
    input.datapath = datapath;
    input.instrument = "BENCH";
    input.origin = "Bench";
    input.frqfile = "FRQ00001.CFG";
    input.focusCode = 1;
    const FitsReport report = writer.SaveFitsFile(input);
    if (report.status != 0) {
      state.SkipWithError(report.hostMessage.c_str());
      return;
    }
    files.push_back(report.fileName);
  }
  std::reverse(files.begin(), files.end());  // any order
  FitsEventsRun run;
  for (auto _ : state) run = EventsOfFitsFiles(files);

  // The same rows as the detector gives over the same sweeps.
  const EventListRead read = ParseEventList(run.eventList);
  std::string listed, direct;
  if (read.list) {
    for (const BurstEvent& e : read.list->events) listed += EventListRow(e);
  }
  for (const BurstEvent& e : RunDetector(day)) direct += EventListRow(e);
  state.counters["files"] = kFiles;
  state.counters["problems"] = static_cast<double>(run.problems.size());
  state.counters["events"] = read.list ? static_cast<double>(read.list->events.size()) : -1;
  state.counters["same_as_detector"] = read.list && !listed.empty() && listed == direct;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_EventsToolDay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
