// Cost of the two text products on the disk of the station: one light-curve
// row (file opened, appended to and closed, as every row does) and the
// spectral-overview line writer (a receiver step read, checked and written
// to both overview files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/bare_station.h"

namespace {

// Three light-curve channels at sweep positions 0, 10 and 20, a row every
// four sweeps: a station reading its station file (output folders beside
// it, on the temporary disk) with that program in force.
struct LightcurveStation : BareStation {
  LightcurveStation() {
    std::initializer_list<int> marks = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    ready = load(ProgramText(30, 4, marks));
  }
  bool ready = false;
};

void LightcurveRowWrite(benchmark::State& state) {
  LightcurveStation b;
  if (!b.ready) {
    state.SkipWithError("no program in force");
    return;
  }
  Station& s = b.station;
  s.ReadClock();
  ClockSnapshot now;
  TakeClockSnapshot(b.clock, now);
  const LightcurveValues values{412.25f, 398.5f, 1020.75f};
  for (auto _ : state) s.SaveLightcurves(now.decimalHours, values, LightcurveKind::ADU);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LightcurveRowWrite)->Unit(benchmark::kMicrosecond);

void OverviewLineWriter(benchmark::State& state) {
  BareStation b;
  Station& s = b.station;
  s.RequestOverview();
  // One overview's worth of steps as the receiver reports them, read as the decoder reads them.
  std::vector<OverviewStep> steps;
  for (int i = 0; i < 13200; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "$CRX:%7.3f,%d", 45.0 + i * 0.0625, 300 + i % 1200);
    steps.push_back(ReadOverviewStep(line));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    s.WriteOverviewLine(steps[next]);
    next = (next + 1) % steps.size();
  }
  s.EndOverview();
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OverviewLineWriter);

}  // namespace

BENCHMARK_MAIN();
