// Bytes per second from a pseudo-terminal peer through PollPort into the
// receive ring and out again, against the receiver's line rate of 11,520
// bytes per second (115200 bit/s, 10 bits per byte).
#include <benchmark/benchmark.h>

#include "receiver/serial_link.h"
#include "support/pty_peer.h"

namespace {

constexpr double kLineBytesPerSecond = 11520.0;

void BM_PollPortIntoRing(benchmark::State& state) {
  PtyPeer peer;
  SerialLink link{[](std::chrono::milliseconds) {}};
  if (!peer.ok() || !link.OpenPort(peer.devicePath())) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const auto blockSize = static_cast<std::size_t>(state.range(0));
  const std::string block(blockSize, 'A');
  std::int64_t bytes = 0;
  for (auto _ : state) {
    peer.write(block);
    std::size_t received = 0;
    // The peer's bytes reach the device side asynchronously; keep polling
    // until the whole block has gone through the ring.
    for (int polls = 0; received < blockSize && polls < 1000000; ++polls) {
      link.PollPort();
      while (!link.receiveRing.empty()) {
        benchmark::DoNotOptimize(link.receiveRing.take());
        ++received;
      }
    }
    if (received < blockSize) {
      state.SkipWithError("bytes did not arrive");
      return;
    }
    bytes += static_cast<std::int64_t>(received);
  }
  state.SetBytesProcessed(bytes);
  state.counters["x_line_rate"] =
      benchmark::Counter(static_cast<double>(bytes) / kLineBytesPerSecond, benchmark::Counter::kIsRate);
}
// Real time: the wait for the pty to hand the bytes over is part of the path.
BENCHMARK(BM_PollPortIntoRing)->Arg(17)->Arg(1024)->Arg(3999)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
