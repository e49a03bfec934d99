// Time and memory of writing one FITS spectrogram of a full file: 200
// channels x 3600 columns (4 sweeps per second for 900 s), written into a
// memory-backed folder so the figure is the writer's, not the disk's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "products/fits_writer.h"
#include "memory_folder.h"

namespace {

constexpr int kChannels = 200;
constexpr int kColumns = 3600;

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The process peak only ever grows, so growth is counted from program start.
const long kPeakAtStart = PeakResidentKilobytes();

void BM_SaveFitsFile(benchmark::State& state, char mmode) {
  const std::filesystem::path folder = MemoryBackedFolder("mervane_fits_bench");
  if (folder.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChannels) * kColumns);
  std::uint32_t noise = 12345;
  for (auto& byte : buffer) {
    noise = noise * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(noise >> 24);
  }
  std::vector<float> frequencies(kChannels);
  for (int p = 0; p < kChannels; ++p) frequencies[static_cast<std::size_t>(p)] = 45.0f + 4.125f * static_cast<float>(p);
  CalibrationTable calibration;
  for (auto& record : calibration.records) record = {0, 0.0f, 40.0f, 25.0f, 0.01f, 50.0f};
  calibration.calibrationLoaded = true;

  const std::string datapath = folder.string() + "/";
  FitsInput input;
  input.spectrogram = buffer;
  input.channels = kChannels;
  input.columns = kColumns;
  input.sweepsPerSecond = 4;
  input.start = {2024, 3, 21, 10, 15, 0, 250};
  input.channelFrequency = frequencies.data();
  input.calibration = &calibration;
  input.mmode = mmode;
  input.datapath = datapath;
  input.instrument = "BENCH";
  input.origin = "Bench";
  input.frqfile = "FRQ00001.CFG";

  FitsWriter writer;
  for (auto _ : state) {
    const FitsReport report = writer.SaveFitsFile(input);
    if (report.status != 0) {
      state.SkipWithError(report.hostMessage.c_str());
      break;
    }
  }
  const long peakAfter = PeakResidentKilobytes();
  state.counters["peak_rss_kB"] = static_cast<double>(peakAfter);
  state.counters["peak_growth_kB"] = static_cast<double>(peakAfter - kPeakAtStart);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK_CAPTURE(BM_SaveFitsFile, raw_digits, '3')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveFitsFile, flux_density, '2')->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
