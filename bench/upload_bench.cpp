// The archive upload: how many files per second reach a local FTP server
// (pyftpdlib, with a password), what queuing a finished file costs the
// station's thread, and the decoder's full-ring pass (the heaviest step of
// the main cycle) with and without an upload running on the uploader's
// thread beside it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "products/archive_uploader.h"
#include "full_ring_station.h"
#include "support/archive_servers.h"
#include "support/temp_folder.h"

namespace {

const auto kNow = [] { return std::chrono::system_clock::now(); };

// One FTP server and one scratch folder for the whole run.
struct Archive {
  TempFolder folder;
  FtpArchive ftp{folder.path() / "ftp"};
  std::string netrc = ftp.netrc(folder.path() / "netrc");
  ArchiveSettings settings() const { return {ftp.url(), netrc}; }
  // The files lie in the station folder of a station without a [datapath].
  ProductFolders products() const { return ProductFolders::Of(StationConfig{}, folder.path()); }
  ArchiveUploader::Folders folders() const {
    return [products = products()] { return products; };
  }
  std::filesystem::path file(std::size_t bytes) const {
    const std::filesystem::path path = folder.path() / ("F" + std::to_string(bytes) + "_20261213_120000_01.fit");
    if (!std::filesystem::exists(path)) WriteFile(path, std::string(bytes, 'x'));
    return path;
  }
};

Archive& SharedArchive() {
  static Archive archive;
  return archive;
}

void FilesPerSecondToLocalFtp(benchmark::State& state) {
  Archive& archive = SharedArchive();
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path file = archive.file(bytes);
  UploadOutbox outbox(archive.folder.path() / "outbox", archive.products(), kNow);
  ArchiveUploader uploader(outbox, archive.settings(), UploadPacing{}, [](LogLevel, std::string_view) {}, kNow,
                           archive.folders());
  for (auto _ : state) {
    outbox.enqueue(archive.products(), file);
    if (uploader.step() != std::chrono::milliseconds(0)) state.SkipWithError("the upload failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(FilesPerSecondToLocalFtp)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the station's thread pays for each finished file.
void QueueAFinishedFile(benchmark::State& state) {
  Archive& archive = SharedArchive();
  const std::filesystem::path file = archive.file(64 << 10);
  TempFolder scratch;
  UploadOutbox outbox(scratch.path() / "outbox", archive.products(), kNow);
  const ProductFolders products = archive.products();
  for (auto _ : state) outbox.enqueue(products, file);
}
BENCHMARK(QueueAFinishedFile)->Unit(benchmark::kMicrosecond);

// The decoder's pass over a full receive ring (200 channels, 4 sweeps per
// second), with the uploader's thread sending 1 MiB files all the while
// (argument 1) or idle (argument 0).
void MainCycleDecodePass(benchmark::State& state) {
  FullRingStation ring;
  if (!ring.ready) {
    state.SkipWithError("the station does not measure");
    return;
  }
  Archive& archive = SharedArchive();
  TempFolder scratch;
  UploadOutbox outbox(scratch.path() / "outbox", archive.products(), kNow);
  std::unique_ptr<ArchiveUploader> uploader;
  if (state.range(0) == 1) {
    for (int i = 0; i < 5000; ++i) outbox.enqueue(archive.products(), archive.file(1 << 20));
    uploader = std::make_unique<ArchiveUploader>(outbox, archive.settings(), UploadPacing{},
                                                 [](LogLevel, std::string_view) {}, kNow, archive.folders());
    uploader->start();
  }

  for (auto _ : state) ring.decodeFullRing();
  if (uploader) {
    uploader->stop();
    state.counters["files_sent"] = static_cast<double>(5000 - outbox.summary().files);
  }
}
BENCHMARK(MainCycleDecodePass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
