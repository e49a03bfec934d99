// Cost of the two text products on the disk of the station: one light-curve
// row (file opened, appended to and closed, as every row does) and the
// spectral-overview line writer (a receiver step read, checked and written
// to both overview files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/recording_window.h"

namespace {

// A fresh folder on the temporary disk, removed when the benchmark ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervane_products_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool ok() const { return !path_.empty(); }
  std::string prefix() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

struct BenchStation {
  RecordingWindow window;
  GuiQueue gui;
  ManualClock clock;
  IdleTimers timers;
  Station station{{window, gui, clock, timers, [](std::chrono::milliseconds) {}, {}}};
};

void LightcurveRowWrite(benchmark::State& state) {
  ScratchFolder folder;
  if (!folder.ok()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  BenchStation b;
  Station& s = b.station;
  s.config.lcpath = folder.prefix();
  for (int k = 0; k < 3; ++k) s.program.lightcurveChannels[static_cast<std::size_t>(k)] = {k * 10, 4, 45.0f + k};
  s.program.lightcurveChannelCount = 3;
  TakeClockSnapshot(b.clock, s.clockSnapshot);
  const LightcurveValues values{412.25f, 398.5f, 1020.75f};
  for (auto _ : state) s.SaveLightcurves(s.clockSnapshot.decimalHours, values, LightcurveKind::ADU);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LightcurveRowWrite)->Unit(benchmark::kMicrosecond);

void OverviewLineWriter(benchmark::State& state) {
  ScratchFolder folder;
  if (!folder.ok()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  BenchStation b;
  Station& s = b.station;
  s.config.ovspath = folder.prefix();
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
