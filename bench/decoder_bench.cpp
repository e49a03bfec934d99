// Throughput of the receive-stream decoder: a full ring of sample stream
// (STX and four hex digits per sample, 200 channels, 4 sweeps per second)
// decoded in one pass, as the main timer does every cycle. FITS writing is
// off here; its cost is measured on its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "full_ring_station.h"

namespace {

long PeakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void DecodeFullRing(benchmark::State& state) {
  FullRingStation ring;
  if (!ring.ready) {
    state.SkipWithError("the station does not measure");
    return;
  }
  for (auto _ : state) ring.decodeFullRing();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(ring.stream.size()));
  state.counters["peak_rss_kB"] = static_cast<double>(PeakRssKilobytes());
}
BENCHMARK(DecodeFullRing);

}  // namespace

BENCHMARK_MAIN();
