// Cost of the two text products on the disk of the station: one light-curve
// row (file opened, appended to and closed, as every row does) and the
// spectral-overview line writer (a receiver step checked and written to both
// overview files), each through the recorder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/lone_recorder.h"
#include "support/temp_folder.h"

namespace {

// A recorder whose output folders are beside it, on the temporary disk.
struct BenchRecorder {
  static StationConfig Config() {
    StationConfig c;
    c.lcpath = "out/";
    c.ovspath = "out/";
    c.titlecomment = "BARE";
    return c;
  }
  BenchRecorder() { folder.makeFolder("out"); }
  TempFolder folder;
  LoneRecorder lone{Config()};
};

void LightcurveRowWrite(benchmark::State& state) {
  BenchRecorder b;
  // Three light-curve channels, as a program with three marked channels gives them.
  LightcurveRowDue row;
  row.time = b.lone.snapshot.decimalHours;
  row.values = {412.25f, 398.5f, 1020.75f};
  row.frequencies = {45.0f, 145.0f, 245.0f};
  for (auto _ : state) b.lone.recorder.lightcurveRowClosed(row);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LightcurveRowWrite)->Unit(benchmark::kMicrosecond);

void OverviewLineWriter(benchmark::State& state) {
  BenchRecorder b;
  Recorder& r = b.lone.recorder;
  r.overviewStarted(0);
  // One overview's worth of steps as the receiver reports them, read as the decoder reads them.
  std::vector<OverviewStep> steps;
  for (int i = 0; i < 13200; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "$CRX:%7.3f,%d", 45.0 + i * 0.0625, 300 + i % 1200);
    steps.push_back(ReadOverviewStep(line));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    r.overviewStep(steps[next]);
    next = (next + 1) % steps.size();
  }
  r.overviewEnded();
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OverviewLineWriter);

}  // namespace

BENCHMARK_MAIN();
