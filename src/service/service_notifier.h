#pragma once
// What the station tells the service manager: that it is up (READY=1), that
// its main cycle still runs (WATCHDOG=1), one short line of how it is
// (STATUS=...) and that it is stopping (STOPPING=1).
//
// Everything goes through sd_notify, so without a service manager (no
// NOTIFY_SOCKET) every call does nothing. The watchdog interval is taken
// from the manager's WATCHDOG_USEC once, at construction.
//
// `tick` belongs in the main cycle itself, so that a cycle that hangs stops
// the pings and the manager restarts the station. Time is passed in: the
// notifier never reads a clock of its own. One thread (the main cycle's).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class ServiceNotifier {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  ServiceNotifier();

  // A service manager listens: NOTIFY_SOCKET was set at construction.
  // Without one every notification goes nowhere.
  bool hasManager() const { return hasManager_; }
  // The interval the manager expects pings within, or nothing when it
  // watches nothing.
  std::optional<std::chrono::microseconds> watchdogInterval() const { return watchdogInterval_; }

  // READY=1, once; later calls do nothing.
  void ready();
  // WATCHDOG=1 when a quarter of the watchdog interval has passed since the
  // last ping (or none was sent): with main-cycle ticks much shorter than
  // that, the manager sees a ping well within every half interval.
  void tick(TimePoint now);
  // STATUS=<line> when the line differs from the one sent last.
  void status(std::string_view line);
  // STOPPING=1, once.
  void stopping();

 private:
  void send(const std::string& state);

  bool hasManager_ = false;
  std::optional<std::chrono::microseconds> watchdogInterval_;
  std::optional<TimePoint> lastPing_;
  std::string lastStatus_;
  bool readySent_ = false;
  bool stoppingSent_ = false;
};

// The facts of one status line.
struct ServiceStatusFacts {
  std::string_view activity;      // "recording", "idle", "overview", ...
  std::string_view program;       // frequency program file, empty: none loaded
  unsigned filesToday = 0;        // FITS files written today
  bool receiverConnected = false;
  std::optional<double> diskFreePercent;  // where the FITS files go; nothing when unknown
};

// The activity word of a measurement state (0 idle ... 4 measuring ...
// 6 waiting): "idle", "enabled", "starting", "recording", "stopping",
// "waiting"; "overview" while a spectral overview runs.
std::string_view MeasurementActivity(int measurementState, bool overviewRunning);

// "recording FRQ00001.CFG, file 12 today, receiver connected, disk 41 % free"
std::string FormatServiceStatus(const ServiceStatusFacts& facts);
