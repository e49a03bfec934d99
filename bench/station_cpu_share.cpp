// The station's CPU share while it records with all three plot windows
// shown: the program's own start-up in the working folder, then Manual,
// "Start measurement" and the three plot buttons, then the process's CPU
// time (every thread) over a measured span after a warm-up.
//
//   station_cpu_share [measured seconds, default 60] [warm-up seconds, default 10]
//
// Run it in a station folder whose "mervane.cfg" names a receiver, e.g. the
// simulator's link (mervane-rxsim --link DEVICE --channels 200
// --sweeps-per-second 4) and a 200-channel frequency program. Prints the
// share of one core, the redraws made and the window sizes.
#include <sys/resource.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/station_queue.h"
#include "gui/main_form.h"
#include "gui/plot_window.h"
#include "station/station.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int measured = argc > 1 ? std::atoi(argv[1]) : 60;
  const int warmUp = argc > 2 ? std::atoi(argv[2]) : 10;

  StationQueue gui;
  gui.setWake([&gui] { QMetaObject::invokeMethod(qApp, [&gui] { gui.drain(); }, Qt::QueuedConnection); });
  SystemClock clock;
  MainForm form;
  Station station({form, gui, clock, form.timerDriver(), [](std::chrono::milliseconds p) { std::this_thread::sleep_for(p); },
                   [](unsigned) { return std::string(); }});
  form.setHandlers(&station);
  station.Construct();
  form.createSecondaryWindows(station);
  form.show();

  // Start by hand once the program is in the receiver, then show the plots.
  QTimer startWhenLoaded;
  QObject::connect(&startWhenLoaded, &QTimer::timeout, [&] {
    if (!station.status().programLoaded || !station.isProgramLoaderIdle()) return;
    startWhenLoaded.stop();
    form.findChild<QRadioButton*>("RadioButton2")->click();
    form.findChild<QPushButton*>("StartButton")->click();
    for (const char* button : {"SpectrumButton2D", "SpectrumButton3D", "Button5"}) {
      form.findChild<QPushButton*>(button)->click();
    }
    QTimer::singleShot(warmUp * 1000, [&] {
      const double cpuStart = CpuSeconds();
      const auto wallStart = std::chrono::steady_clock::now();
      int redrawsStart = 0;
      for (Plot plot : {Plot::Spectrum, Plot::Spectrogram, Plot::Lightcurve}) {
        redrawsStart += form.plotWindow(plot)->redrawCount();
      }
      QTimer::singleShot(measured * 1000, [&, cpuStart, wallStart, redrawsStart] {
        const double cpu = CpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        int redraws = -redrawsStart;
        for (Plot plot : {Plot::Spectrum, Plot::Spectrogram, Plot::Lightcurve}) {
          const PlotWindow* window = form.plotWindow(plot);
          redraws += window->redrawCount();
          std::printf("%s %dx%d visible=%d\n", qPrintable(window->objectName()), window->width(), window->height(),
                      window->isVisible() ? 1 : 0);
        }
        std::printf("state %d, samples in file %d\n", int(station.measurementState()), station.buffers().sampleIndex);
        std::printf("cpu %.3f s over %.1f s = %.2f %% of one core; %d redraws\n", cpu, wall, 100.0 * cpu / wall,
                    redraws);
        form.close();
      });
    });
  });
  startWhenLoaded.start(100);
  return application.exec();
}
