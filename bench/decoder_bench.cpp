// Throughput of the receive-stream decoder: a full ring of sample stream
// (STX and four hex digits per sample, 200 channels, 4 sweeps per second)
// decoded in one pass, as the main timer does every cycle. FITS writing is
// off here; its cost is measured on its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/measurement_drive.h"
#include "support/recording_window.h"

namespace {

long PeakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void DecodeFullRing(benchmark::State& state) {
  RecordingWindow window;
  GuiQueue gui;
  ManualClock clock;
  IdleTimers timers;
  Station station({window, gui, clock, timers, [](std::chrono::milliseconds) {}, {}});
  station.program.channelsPerSweep = 200;
  station.program.sweepsPerSecond = 4;
  station.config.filetime = 900;
  station.buffers.AllocateDisplayRings();
  station.buffers.AllocateSpectrogram(200 * 4 * 900);
  StartMeasuring(station);
  station.loader.programLoaded = true;
  TakeClockSnapshot(clock, station.clockSnapshot);

  // 3999 bytes: one STX and 999 samples with changing values, plus 2 digits
  // that the next pass completes, as a pass meets them on the line.
  std::string stream(1, '\x02');
  const char* hex = "0123456789ABCDEF";
  for (int i = 0; stream.size() < ReceiveRing::kLength - 1; ++i) {
    stream += {'0', hex[(i >> 8) & 3], hex[(i >> 4) & 15], hex[i & 15]};
  }
  stream.resize(ReceiveRing::kLength - 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());

  for (auto _ : state) {
    station.link.receiveRing.write(bytes, stream.size());
    station.DecodeReceiveRing();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
  state.counters["peak_rss_kB"] = static_cast<double>(PeakRssKilobytes());
}
BENCHMARK(DecodeFullRing);

}  // namespace

BENCHMARK_MAIN();
