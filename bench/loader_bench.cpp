// The loader's own cost for one load of a 200-channel program: reading the
// program and calibration files, building the 200 download commands, the
// window updates and the finishing step. Commands go to a sink that only
// counts them and the pacing sleep only adds up what it would have slept, so
// the receiver's pacing (6 ms per acknowledged channel) is reported as the
// counter "paced_ms" instead of being measured.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "base/station_queue.h"
#include "log/host_log.h"
#include "acquisition/live_view.h"
#include "acquisition/measurement_buffers.h"
#include "station/station_window.h"
#include "acquisition/program_loader.h"
#include "support/silent_window.h"

namespace {

class AcknowledgingSink : public CommandSink {
 public:
  void Send(std::string_view command) override {
    ++commands;
    if (loader != nullptr && command.starts_with("FE")) loader->ReceiverAcknowledged();  // the receiver's "]"
  }
  ProgramLoader* loader = nullptr;
  long commands = 0;
};

// Takes each loaded program into buffers as the station does.
class BufferingLoaderEvents : public ProgramHandover, public ProgramLoaderEvents {
 public:
  BufferingLoaderEvents() { live_.Allocate(); }
  void loadStarting() override {}
  void programLoaded(const LoadedProgram& loaded) override {
    program_ = loaded.program;
    live_.Clear();
    buffers_.lightcurve.Clear();
    buffers_.AllocateSpectrogram(loaded.spectrogramBytes);
  }
  void programKept() override {}
  void downloadProgress(int, const std::string&, std::string_view) override {}
  void calibrationShown(const std::string&) override {}
  void loadFinished() override {}
  void powerOnStartDue() override {}

 private:
  FrequencyProgram program_;
  MeasurementBuffers buffers_;
  LiveView live_;
};

std::filesystem::path WriteStationFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mervane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path folder = pattern;
  std::ofstream program(folder / "FRQ00001.CFG", std::ios::binary);
  program << "[number_of_measurements_per_sweep]=200\n[number_of_sweeps_per_second]=4\n"
             "[external_lo]=0.0\n[on_line_testpoint_number]=100\n";
  std::ofstream calibration(folder / "CAL00001.prn", std::ios::binary);
  calibration << "channel,c1,c2,c3,c4,c5\n";
  for (int k = 1; k <= 200; ++k) {
    char line[80];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,%d\n", k, 45.0 + (k - 1) * 825.0 / 199.0, k % 40 == 0 ? 1 : 0);
    program << line;
    std::snprintf(line, sizeof line, "%d,1.0,35.0,25.4,1.0,120.0\n", 201 - k);
    calibration << line;
  }
  return folder;
}

void BM_Load200Channels(benchmark::State& state) {
  const std::filesystem::path folder = WriteStationFolder();
  StationConfig config;
  config.filetime = 900;
  SettingsSnapshot settings;
  settings.replace(config);
  OperatingState operating;
  ProgramLocation location;
  location.name.assign("FRQ00001.CFG");
  location.folder.assign(folder.string() + "/");
  operating.setProgram(location);
  BufferingLoaderEvents events;
  AcknowledgingSink sink;
  SilentWindow window;
  StationQueue gui;
  ManualClock clock;
  ClockSnapshot snapshot;
  HostLog host(clock, snapshot, settings, window, gui);
  std::chrono::milliseconds paced{0};
  ProgramLoader loader(settings, operating, sink, host, gui, events, events,
                       [](LogLevel, std::string_view, std::string_view) {}, [&paced](std::chrono::milliseconds pause) { paced += pause; });
  sink.loader = &loader;

  for (auto _ : state) {
    loader.RequestProgramLoad();
    for (int step = 0; step < 3; ++step) loader.LoaderStep();
    gui.drain();
  }
  state.counters["commands"] = benchmark::Counter(static_cast<double>(sink.commands), benchmark::Counter::kAvgIterations);
  state.counters["paced_ms"] = benchmark::Counter(static_cast<double>(paced.count()), benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Load200Channels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
