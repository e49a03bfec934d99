#include "service/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>

#include "base/format_text.h"

ServiceNotifier::ServiceNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  hasManager_ = socket != nullptr && *socket != '\0';
  std::uint64_t usec = 0;
  // Also checks WATCHDOG_PID, so a child that inherited the variables does
  // not ping for its parent.
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) watchdogInterval_ = std::chrono::microseconds(usec);
}

void ServiceNotifier::send(const std::string& state) {
  // A failure to notify changes nothing for the station; the manager's
  // timeouts are what reports it.
  sd_notify(0, state.c_str());
}

void ServiceNotifier::ready() {
  if (readySent_) return;
  readySent_ = true;
  send("READY=1");
}

void ServiceNotifier::tick(TimePoint now) {
  if (!watchdogInterval_) return;
  if (lastPing_ && now - *lastPing_ < *watchdogInterval_ / 4) return;
  lastPing_ = now;
  send("WATCHDOG=1");
}

void ServiceNotifier::status(std::string_view line) {
  // One line: a line break would start another assignment of the message.
  std::string oneLine(line);
  for (char& c : oneLine) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (oneLine == lastStatus_) return;
  lastStatus_ = std::move(oneLine);
  send("STATUS=" + lastStatus_);
}

void ServiceNotifier::stopping() {
  if (stoppingSent_) return;
  stoppingSent_ = true;
  send("STOPPING=1");
}

std::string_view MeasurementActivity(int measurementState, bool overviewRunning) {
  if (overviewRunning) return "overview";
  switch (measurementState) {
    case 0: return "idle";
    case 1: return "enabled";
    case 2: return "starting";
    case 3:  // a new file begins: still recording
    case 4: return "recording";
    case 5: return "stopping";
    case 6: return "waiting";
    default: return "unknown state";
  }
}

std::string FormatServiceStatus(const ServiceStatusFacts& facts) {
  std::string line(facts.activity);
  line += " ";
  line += facts.program.empty() ? std::string_view("no program") : facts.program;
  line += FormatText(", file %u today, receiver %s", facts.filesToday,
                     facts.receiverConnected ? "connected" : "not connected");
  if (facts.diskFreePercent) line += FormatText(", disk %.0f %% free", *facts.diskFreePercent);
  return line;
}
