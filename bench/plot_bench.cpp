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

// A station that has read its station file, a program of 200 channels from
// 45 MHz, 4 MHz apart, and a measurement's
// worth of samples in every ring, the write positions on a sweep start as at
// the decoder's refresh point.
bool FillRings(TestStation& test) {
  test.buildReadingStationFile();
  if (!test.load(ProgramText(200, 4, [](int k) { return 45.0 + 4.0 * (k - 1); }))) return false;
  DisplayRings& r = test->displayRings();
  for (std::size_t n = 0; n < r.xyz.size(); ++n) r.xyz[n] = static_cast<std::uint8_t>((n * 7 + n / 200) % 256);
  for (std::size_t n = 0; n < r.xy.size(); ++n) r.xy[n] = static_cast<std::int32_t>(300 + (n * 13) % 500);
  for (std::size_t n = 0; n < r.yt.size(); ++n) r.yt[n] = static_cast<std::int32_t>(400 + (n * 31) % 300);
  r.xyzWrite = 1;
  r.xyWrite = 1;
  r.ytWrite = 500;
  return true;
}

template <typename Window>
std::unique_ptr<Window> MakeWindow(Station& station);
template <>
std::unique_ptr<SpectrumWindow> MakeWindow(Station& station) {
  return std::make_unique<SpectrumWindow>(station, kMainFrame);
}
template <>
std::unique_ptr<SpectrogramWindow> MakeWindow(Station& station) {
  return std::make_unique<SpectrogramWindow>(station, kMainFrame, QRect(623, 111, 450, 252));
}
template <>
std::unique_ptr<LightcurveWindow> MakeWindow(Station& station) {
  return std::make_unique<LightcurveWindow>(station, kMainFrame);
}

// state.range(0) x state.range(1): the client size; 0 keeps the design size.
template <typename Window>
void RedrawPlot(benchmark::State& state) {
  TestStation test;
  if (!FillRings(test)) {
    state.SkipWithError("no program in force");
    return;
  }
  const auto window = MakeWindow<Window>(test.station());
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
