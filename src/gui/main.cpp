// Program entry: the application object, the main window with its
// construction sequence, the four secondary windows, and the message loop.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "base/station_queue.h"
#include "gui/main_form.h"
#include "gui/qt_timer_driver.h"
#include "gui/signal_watcher.h"
#include "app/command_line.h"
#include "service/service_notifier.h"
#include "app/process_priority.h"
#include "app/status_publisher.h"
#include "station/station.h"
#include "station/station_lock.h"

namespace {

constexpr ProgramInfo kProgram{
    "mervane", "The Mervane station with its windows: the receiver, its measurements and their live plots.",
    "  -platform NAME, -style NAME, ...\n"
    "                 options of the window toolkit, passed on to it (e.g. -platform\n"
    "                 offscreen to run without a display)\n",
    true, false, true};

// Options the toolkit takes itself (given with one dash or two); they are
// left to it. Anything else that is not ours is refused before the toolkit
// opens a display.
constexpr ForeignOption kToolkitOptions[] = {
    {"-platform", true},   {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowtitle", true}, {"-qwindowicon", true},  {"-style", true},
    {"-stylesheet", true}, {"-session", true},           {"-display", true},       {"-geometry", true},
    {"-reverse", false},   {"-widgetcount", false},      {"-nograb", false},       {"-dograb", false},
    {"-sync", false},
};

// Whether the toolkit has somewhere to show the windows: a display named by
// the environment, or a platform chosen by the operator (QT_QPA_PLATFORM,
// -platform offscreen), which may need none.
bool DisplayGiven(const CommandLine& commandLine) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  return std::ranges::any_of(commandLine.foreignGiven,
                             [](std::string_view name) { return name == "-platform" || name == "-display"; });
}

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

int Run(const CommandLine& commandLine) {
  StationQueue gui;
  gui.setWake([&gui] { QMetaObject::invokeMethod(qApp, [&gui] { gui.drain(); }, Qt::QueuedConnection); });

  SystemClock clock;
  ServiceNotifier service;
  MainForm mainForm;
  // Before the station: it listens to the station until the station is gone.
  StatusPublisher statusPage;
  Station station({mainForm, gui, clock, mainForm.timerDriver(),
                   [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
                   ApplyPriorityClass, std::chrono::steady_clock::now, &service});
  mainForm.setHandlers(&station);
  // A resting station's main cycle runs its turns together, once per cycle
  // period: the event loop wakes a third as often, and each turn still comes once a cycle.
  mainForm.timerDriver().bunchWhile(TimerId::Main, [&station] { return station.nextCycleRests(); },
                                    Station::kTicksPerCycle);
  // Stop signals received since the program began are served once the event
  // loop runs, so a stop during the start-up also ends the station in order.
  SignalWatcher watcher([&mainForm, &service] {
    service.stopping();
    mainForm.closeOrderly();
  });
  // Asked before the station starts, which may ask for the settings and write the file.
  const std::optional<std::string> stationFileHint = MissingStationFileHint(ShownStationFolder(commandLine));
  station.Construct();
  if (stationFileHint) station.HostMessage(LogLevel::kWarning, "$HST:" + *stationFileHint);
  statusPage.start(station);
  mainForm.createSecondaryWindows(station);
  mainForm.show();
  if (commandLine.plotWindows) mainForm.openPlotWindows();
  // The station's main cycle pings the watchdog from here on.
  service.ready();
  const int status = QApplication::exec();
  service.stopping();
  statusPage.stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop request from here on ends the station in order.
  InstallStopSignalHandlers();
  // Help, version, a refused command line and the check are answered before
  // the toolkit opens a display or the station any file or device.
  const CommandLine commandLine = ParseCommandLine(argc, argv, kToolkitOptions);
  if (const std::optional<int> status = RunWithoutStation(commandLine, kProgram, std::cout, std::cerr)) return *status;
  // Said here, in one line, where the toolkit would abort with its own report.
  if (!DisplayGiven(commandLine)) {
    return RefuseToStart(kProgram.name,
                         "no display found (DISPLAY and WAYLAND_DISPLAY are unset); run the headless station "
                         "program mervaned instead",
                         std::cerr);
  }
  // The station folder is this program's until it ends; another station there ends this one now.
  const StationFolderLock folderLock(".");
  if (!folderLock.held()) return RefuseToStart(kProgram.name, folderLock.refusal(), std::cerr);
  QApplication application(argc, argv);
  // Qt takes the locale from the environment; the station's files (FITS
  // headers, logs, light curves) and the receiver's numbers use a decimal
  // point whatever the operator's language is.
  std::setlocale(LC_NUMERIC, "C");
  // The name, not a display name, which Qt would append to every window title.
  QApplication::setApplicationName("Mervane Control");
  try {
    return Run(commandLine);
  } catch (const StationInUse& inUse) {
    return RefuseToStart(kProgram.name, inUse.what(), std::cerr);
  } catch (const std::exception& error) {
    return ReportFatalError(error.what());
  } catch (...) {
    return ReportFatalError("Unexpected error");
  }
}
