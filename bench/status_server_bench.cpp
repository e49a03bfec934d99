// What one request costs the status server's thread: a client on this
// thread asks over loopback, each request on its own connection, as a
// browser's page or a monitor does, while the snapshot is published anew
// every `publishEvery` requests (ten requests a second against one publish
// a second is 10). The figure "server_cpu_us" is the process's CPU less this
// thread's, per request: the server's thread and the kernel's work for it,
// without the client's own.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "base/format_text.h"
#include "web/status_json.h"
#include "web/status_page.h"
#include "web/status_server.h"

namespace {

// A recording station's snapshot of the size a 200-channel program makes.
StationSnapshot RecordingSnapshot(int serial) {
  StationSnapshot s;
  s.takenAt = 1797163205 + serial;
  s.instrument = "LPD-1";
  s.origin = "Bench_Observatory";
  s.measurementState = "recording";
  s.program = "FRQ00001.CFG";
  s.receiverConnected = true;
  s.receiverState = "Receiver connected";
  s.lastSampleAge = 0.25;
  s.filesToday = 40;
  s.folders = {{"data", "/srv/station/data", 41ull << 30, 100ull << 30, ""}};
  s.clock = StationSnapshot::ClockFacts{true, 0.012, 0.001};
  s.coverage.date = "2026-12-13";
  s.coverage.now = "recording";
  s.coverage.minutes = std::string(720, 'R') + std::string(720, '.');
  for (int line = 0; line < 50; ++line) {
    s.log.push_back({StationSnapshot::LogLine::Level::Info, FormatText("12:00:00 $HST:Line %d of the log", line)});
  }
  for (int file = 0; file < 40; ++file) {
    s.todaysFiles.push_back({FormatText("LPD-1_20261213_%06d_59.fit", 100000 + file), ""});
  }
  for (int channel = 0; channel < 200; ++channel) {
    s.spectrum.push_back({45.0 + channel * 4.125, 20.0 + (channel % 17) * 3 + serial % 5});
  }
  s.spectrumUnit = "digits";
  s.spectrumTime = s.takenAt - 0.25;
  s.metrics = "mervane_sweeps_total{station=\"LPD-1\"} 1200\n";
  return s;
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Asks `request` on a new connection and reads the answer to its end; false
// when no answer came.
bool Ask(std::uint16_t port, const std::string& request) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool answered = false;
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char bytes[16384];
    ssize_t count;
    while ((count = ::recv(socket, bytes, sizeof bytes, 0)) > 0) answered = true;
  }
  ::close(socket);
  return answered;
}

void StatusRequest(benchmark::State& state, const char* target) {
  const int publishEvery = static_cast<int>(state.range(0));
  const std::chrono::milliseconds pause{state.range(1)};
  StatusServerSettings settings;
  settings.port = 0;
  StatusServer server(settings);
  server.start();
  const std::uint16_t port = server.port();
  const std::string request = std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  int asked = 0;
  const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), client0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    if (asked++ % publishEvery == 0) server.publish(RecordingSnapshot(asked));
    if (!Ask(port, request)) state.SkipWithError("no answer");
    std::this_thread::sleep_for(pause);
  }
  const double serverCpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) -
                        (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - client0);
  state.counters["server_cpu_us"] = 1e6 * serverCpu / static_cast<double>(state.iterations());
}

void StatusJsonRequest(benchmark::State& state) { StatusRequest(state, "/status.json"); }
void StatusPageRequest(benchmark::State& state) { StatusRequest(state, "/"); }

// The rendering each published snapshot costs its first request.
void RenderStatusJson(benchmark::State& state) {
  const StationSnapshot snapshot = RecordingSnapshot(1);
  for (auto _ : state) benchmark::DoNotOptimize(StatusJson(snapshot));
}
BENCHMARK(RenderStatusJson)->Unit(benchmark::kMicrosecond);

void RenderStatusPage(benchmark::State& state) {
  const std::string json = StatusJson(RecordingSnapshot(1));
  for (auto _ : state) benchmark::DoNotOptimize(StatusPageAround(json));
}
BENCHMARK(RenderStatusPage)->Unit(benchmark::kMicrosecond);

// Few enough connections that closed ones waiting out their time do not run
// out the loopback's ports.
BENCHMARK(StatusJsonRequest)->Args({10, 0})->Args({1000000, 0})->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(StatusPageRequest)->Args({10, 0})->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Ten requests a second, as a monitor asks: between requests the server's
// thread sleeps and its caches go cold, which costs more than a busy loop.
BENCHMARK(StatusJsonRequest)->Args({10, 100})->Iterations(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
