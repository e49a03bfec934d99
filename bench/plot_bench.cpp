// Cost of one RedrawPlot of each live plot window, headless, at the design
// size and at the largest size the image allows: 200 channels, 4 sweeps per
// second, rings full of changing values as during a measurement.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "gui/lightcurve_window.h"
#include "gui/spectrogram_window.h"
#include "gui/spectrum_window.h"
#include "support/test_station.h"

namespace {

const QRect kMainFrame(267, 111, 346, 470);

constexpr int kChannels = 200;

// A program of 200 channels from 45 MHz, 4 MHz apart, and a measurement's
// worth of changing samples in every ring, the newest one the first of a
// sweep as at the decoder's refresh point.
bool FillRings(TestStation& test, LiveView& live) {
  test.buildReadingStationFile();
  if (!test.load(ProgramText(kChannels, 4, [](int k) { return 45.0 + 4.0 * (k - 1); }))) return false;
  live.Allocate();
  const int samples = static_cast<int>(live.recentDisplayBytes().size()) + 1;
  for (int n = 0; n < samples; ++n) {
    const int channel = n % kChannels;
    // Every twentieth sample counts as the test point's, so its ring is full too.
    live.StoreSample(300 + (n * 13) % 500, static_cast<std::uint8_t>((n * 7 + n / kChannels) % 256), channel,
                     n % 20 == 1);
  }
  return true;
}

template <typename Window>
std::unique_ptr<Window> MakeWindow(Station& station, const LiveView& live);
template <>
std::unique_ptr<SpectrumWindow> MakeWindow(Station& station, const LiveView& live) {
  return std::make_unique<SpectrumWindow>(station, live, kMainFrame);
}
template <>
std::unique_ptr<SpectrogramWindow> MakeWindow(Station& station, const LiveView& live) {
  return std::make_unique<SpectrogramWindow>(station, live, kMainFrame, QRect(623, 111, 450, 252));
}
template <>
std::unique_ptr<LightcurveWindow> MakeWindow(Station& station, const LiveView& live) {
  return std::make_unique<LightcurveWindow>(station, live, kMainFrame);
}

// state.range(0) x state.range(1): the client size; 0 keeps the design size.
template <typename Window>
void RedrawPlot(benchmark::State& state) {
  TestStation test;
  LiveView live;
  if (!FillRings(test, live)) {
    state.SkipWithError("no program in force");
    return;
  }
  const auto window = MakeWindow<Window>(test.station(), live);
  if (state.range(0) > 0) window->resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    window->RedrawPlot();
    benchmark::DoNotOptimize(window->image().constBits());
  }
}

BENCHMARK(RedrawPlot<SpectrogramWindow>)->Args({0, 0})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawPlot<SpectrumWindow>)->Args({0, 0})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
// The light-curve image is 1457 x 873.
BENCHMARK(RedrawPlot<LightcurveWindow>)->Args({0, 0})->Args({1457, 873})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
