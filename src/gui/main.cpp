// Program entry: the application object, the main window with its
// construction sequence, the four secondary windows, and the message loop.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/gui_queue.h"
#include "gui/main_form.h"
#include "gui/signal_watcher.h"
#include "station/process_priority.h"
#include "station/station.h"

namespace {

// An error that escaped the station: said on standard error and in a box
// that, like every box of the station, closes itself when nobody answers.
// The non-zero status lets a service manager start the station again.
int ReportFatalError(const char* what) {
  std::fprintf(stderr, "Mervane Control: %s\n", what);
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), QString::fromLocal8Bit(what),
                  QMessageBox::Ok);
  QTimer::singleShot(std::chrono::seconds(60), &box, &QMessageBox::close);
  box.exec();
  return 1;
}

int Run() {
  GuiQueue gui;
  gui.setWake([&gui] { QMetaObject::invokeMethod(qApp, [&gui] { gui.drain(); }, Qt::QueuedConnection); });

  SystemClock clock;
  MainForm mainForm;
  Station station({mainForm, gui, clock,
                   [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
                   ApplyPriorityClass});
  mainForm.setHandlers(&station);
  // Stop signals received since the program began are served once the event
  // loop runs, so a stop during the start-up also ends the station in order.
  SignalWatcher watcher([&mainForm] { mainForm.closeOrderly(); });
  station.Construct();
  mainForm.createSecondaryWindows(station);
  mainForm.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop request from here on ends the station in order.
  InstallStopSignalHandlers();
  QApplication application(argc, argv);
  // Qt takes the locale from the environment; the station's files (FITS
  // headers, logs, light curves) and the receiver's numbers use a decimal
  // point whatever the operator's language is.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationDisplayName("Mervane Control");
  try {
    return Run();
  } catch (const std::exception& error) {
    return ReportFatalError(error.what());
  } catch (...) {
    return ReportFatalError("Unexpected error");
  }
}
