// Program entry of the headless station: the same station as the desktop
// program, in its station folder, driven by a poll loop instead of windows.
// Stop signals end it in order, as the desktop program's close box does.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "base/station_queue.h"
#include "headless/headless_window.h"
#include "headless/poll_loop.h"
#include "app/command_line.h"
#include "app/process_priority.h"
#include "app/status_publisher.h"
#include "service/service_notifier.h"
#include "station/station.h"
#include "station/station_lock.h"

namespace {

constexpr ProgramInfo kProgram{
    "mervaned", "The Mervane station without windows, for services: the receiver, its measurements and their files.",
    "", false, true};

// An error that escaped the station. The non-zero status lets a service
// manager start the station again.
int ReportFatalError(const char* what) {
  std::fprintf(stderr, "Mervane Control: %s\n", what);
  return 1;
}

int Run() {
  PollLoop loop;
  StationQueue queue;
  queue.setWake([&loop] { loop.wake(); });
  SystemClock clock;
  ServiceNotifier service;
  HeadlessWindow window(loop);
  // Before the station: it listens to the station until the station is gone.
  StatusPublisher statusPage;
  Station station({window, queue, clock, loop,
                   [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
                   ApplyPriorityClass, std::chrono::steady_clock::now, &service, true});
  loop.onTimer([&station](TimerId id) { station.TimerFired(id); });
  // A resting station's main cycle runs its turns together, once per cycle
  // period: the loop wakes a third as often, and each turn still comes once a cycle.
  loop.bunchWhile(TimerId::Main, [&station] { return station.nextCycleRests(); }, Station::kTicksPerCycle);
  loop.onWake([&queue] { queue.drain(); });
  // No box waits for an answer here: the shutdown runs at once.
  loop.onStopSignal([&station, &service](int) {
    service.stopping();
    station.RequestClose();
  });
  station.Construct();
  statusPage.start(station);
  // The station's main cycle pings the watchdog from here on.
  service.ready();
  const int status = loop.run();
  service.stopping();
  statusPage.stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // First of all, before any thread exists: a stop request from here on
    // waits for the loop and ends the station in order.
    BlockStopSignals();
    // Help, version, a refused command line and the check are answered
    // before the station opens any file or device.
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (const std::optional<int> status = RunWithoutStation(commandLine, kProgram, std::cout, std::cerr)) return *status;
    // The station folder is this program's until it ends; another station there ends this one now.
    const StationFolderLock folderLock(".");
    if (!folderLock.held()) return RefuseToStart(kProgram.name, folderLock.refusal(), std::cerr);
    return Run();
  } catch (const StationInUse& inUse) {
    return RefuseToStart(kProgram.name, inUse.what(), std::cerr);
  } catch (const std::exception& error) {
    return ReportFatalError(error.what());
  } catch (...) {
    return ReportFatalError("Unexpected error");
  }
}
