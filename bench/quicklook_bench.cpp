// Time of the pictures drawn after each FITS file: the quick-look of a full
// file of 200 channels x 3600 columns (read, drawn, written as PNG), and the
// update of the day's picture with that file (folded in, drawn, written);
// and the read-back of the file alone, the share of a picture's work that
// drawing from the samples still in memory would save.
// Files go to a memory-backed folder so the figures are the drawing's, not
// the disk's. Goals on a shared two-core machine: under 100 ms and 20 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "products/daily_picture.h"
#include "products/fits_writer.h"
#include "products/quicklook_picture.h"
#include "products/spectrogram_file.h"
#include "memory_folder.h"

namespace {

constexpr int kChannels = 200;
constexpr int kColumns = 3600;

// A full file with a noisy band and a drifting burst, as the station writes it.
std::string WriteFile(const std::filesystem::path& folder) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChannels) * kColumns);
  std::uint32_t noise = 12345;
  for (int j = 0; j < kColumns; ++j) {
    for (int p = 0; p < kChannels; ++p) {
      noise = noise * 1664525u + 1013904223u;
      const bool burst = std::abs(j - 1800 - (kChannels - p) / 4) < 3;
      buffer[static_cast<std::size_t>(j) * kChannels + p] =
          static_cast<std::uint8_t>(100 + p / 10 + (noise >> 28) + (burst ? 80 : 0));
    }
  }
  std::vector<float> frequencies(kChannels);
  for (int p = 0; p < kChannels; ++p) frequencies[static_cast<std::size_t>(p)] = 45.0f + p * 825.0f / 199;
  FitsInput in;
  in.spectrogram = buffer;
  in.channels = kChannels;
  in.columns = kColumns;
  in.sweepsPerSecond = 4;
  in.start = {2026, 12, 15, 10, 0, 0, 0};
  in.channelFrequency = frequencies.data();
  in.mmode = '3';
  in.focusCode = 1;
  const std::string prefix = folder.string() + "/";
  in.datapath = prefix;
  in.instrument = "BENCH";
  in.origin = "bench";
  in.frqfile = "FRQ00001.CFG";
  FitsWriter writer;
  const FitsReport report = writer.SaveFitsFile(in);
  return report.status == 0 ? report.fileName : std::string();
}

// The full file in a memory-backed folder of its own, removed at the end.
struct BenchFile {
  BenchFile() : folder(MemoryBackedFolder("mervane_quicklook_bench")) {
    if (!folder.empty()) fits = WriteFile(folder);
  }
  ~BenchFile() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;

  std::filesystem::path folder;
  std::string fits;  // empty when it could not be written
};

void BM_QuicklookOfAFullFile(benchmark::State& state) {
  const BenchFile file;
  if (file.fits.empty()) {
    state.SkipWithError("no file to draw");
    return;
  }
  for (auto _ : state) {
    const std::string problem = WriteQuicklook(file.fits, QuicklookPath(file.fits));
    if (!problem.empty()) state.SkipWithError(problem.c_str());
  }
}
BENCHMARK(BM_QuicklookOfAFullFile)->Unit(benchmark::kMillisecond);

void BM_ReadBackOfAFullFile(benchmark::State& state) {
  const BenchFile file;
  if (file.fits.empty()) {
    state.SkipWithError("no file to read");
    return;
  }
  for (auto _ : state) {
    const SpectrogramRead read = ReadSpectrogramFile(file.fits);
    if (!read.file) state.SkipWithError("the file did not read back");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadBackOfAFullFile)->Unit(benchmark::kMillisecond);

void BM_DailyPictureUpdate(benchmark::State& state) {
  const BenchFile file;
  const SpectrogramRead read = ReadSpectrogramFile(file.fits);
  if (!read.file) {
    state.SkipWithError("no file to fold in");
    return;
  }
  DailyPicture daily("BENCH", {2026, 12, 15});
  const std::filesystem::path png = DailyPicturePath(file.folder, "BENCH", daily.date());
  for (auto _ : state) {
    daily.add(*read.file);
    const std::string problem = WritePicture(daily.picture(), png);
    if (!problem.empty()) state.SkipWithError(problem.c_str());
  }
}
BENCHMARK(BM_DailyPictureUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
