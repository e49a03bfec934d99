// Program entry: the application object, the main window with its
// construction sequence, the four secondary windows, and the message loop.
#include <sys/resource.h>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <exception>
#include <thread>

#include "base/gui_queue.h"
#include "gui/main_form.h"
#include "gui/signal_watcher.h"
#include "station/station.h"

namespace {

// Priority classes of the station file on Linux: 1 above normal (nice -5),
// 2 high (nice -10), 3 the highest nice level (-20). Real-time scheduling is
// not used: a busy GUI thread at real-time priority could starve the system.
std::string ApplyPriority(unsigned priorityClass) {
  static constexpr int kNice[] = {0, -5, -10, -20};
  if (setpriority(PRIO_PROCESS, 0, kNice[priorityClass]) == 0) return {};
  return std::strerror(errno);
}

int Run(QApplication& application) {
  GuiQueue gui;
  gui.setWake([&gui] { QMetaObject::invokeMethod(qApp, [&gui] { gui.drain(); }, Qt::QueuedConnection); });

  SystemClock clock;
  MainForm mainForm;
  Station station({mainForm, gui, clock,
                   [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
                   ApplyPriority});
  mainForm.setHandlers(&station);
  // Watching from the start, so a signal during a start-up message box also
  // ends the station in order.
  SignalWatcher watcher([&mainForm] { mainForm.closeOrderly(); });
  station.Construct();
  mainForm.createSecondaryWindows(station);
  mainForm.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Qt takes the locale from the environment; the station's files (FITS
  // headers, logs, light curves) and the receiver's numbers use a decimal
  // point whatever the operator's language is.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationDisplayName("Mervane Control");
  try {
    Run(application);
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), error.what());
  } catch (...) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), "Unexpected error");
  }
  return 0;
}
