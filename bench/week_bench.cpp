// A simulated week of unattended operation at full speed: the station of the
// week test (time table, simulated receiver on a pseudo-terminal, manual
// clock) run tick by tick for seven days. Reports main-timer ticks per
// second and the resident memory at each simulated midnight, which must stay
// flat from the second day on.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "support/simulated_station.h"
#include "support/silent_window.h"

namespace {

double ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void SimulatedWeek(benchmark::State& state) {
  for (auto _ : state) {
    SilentWindow window;
    SimulatedStation sim(window, {2026, 12, 13, 12, 0, 0, 0});
    if (!sim.ok()) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    std::int64_t ticks = 0;
    int midnight = 0;
    int previousDay = sim.clock().now().day;
    while (midnight < 7) {
      sim.tick();
      ++ticks;
      if (sim.clock().now().day != previousDay) {
        previousDay = sim.clock().now().day;
        ++midnight;
        state.counters["rss_kB_midnight" + std::to_string(midnight)] = ResidentKilobytes();
      }
    }
    sim.station().RequestClose();
    state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(SimulatedWeek)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
