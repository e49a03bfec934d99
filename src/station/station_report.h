#pragma once
// What the station tells those who show it elsewhere (the status page), once
// a second of its main cycle: a plain value with the facts of that moment.
// Nothing in it refers back into the station, so a listener may keep it or
// hand a copy to any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/live_view.h"
#include "config/frequency_program.h"
#include "config/schedule_file.h"
#include "log/host_log.h"
#include "products/product_files.h"
#include "service/day_coverage.h"
#include "service/metrics_file.h"
#include "service/station_health.h"

struct StationReport {
  double takenAt = 0;  // s, Unix time (UTC) of the main cycle's clock reading
  double startedAt = 0;  // s, Unix time (UTC) at which the station started

  // The station's record of its facts at that moment; what follows is what
  // only the report tells.
  StationFacts facts;

  // Where the station file places the station.
  std::string origin;
  std::string longitude;  // "E,8.11"; empty when not given
  std::string latitude;   // "N,47.37"; empty when not given
  std::string height;     // metres, e.g. "416"

  unsigned focusCode = 0;
  // The figures of the metrics file made of the facts: the last sample time,
  // the output folders as configured with their free space as the metrics
  // last asked it, the uploads.
  StationMetrics figures;
  std::string metrics;  // the same as the metrics file's text
  ProductFolders outputFolders;  // absolute, where the products (and their pictures) go

  // The time table's next entry; nothing in manual operation or when none is left today.
  std::optional<ScheduleEntry> nextEntry;

  // The newest complete sweep as the spectrum window shows it: raw digits at
  // each channel's frequency, in the program's order.
  struct SpectrumPoint {
    double frequency = 0;  // MHz
    double value = 0;      // digits
  };
  std::vector<SpectrumPoint> spectrum;
  std::optional<double> spectrumTime;  // s, Unix time of the last sample stored; nothing without a sweep

  std::vector<HostLog::RecentLine> log;  // the latest host-log lines, oldest first
  std::optional<HostLog::RecentLine> lastProblem;  // the newest warning or error since the start

  CoverageDay coverage;                          // the UTC day so far, minute by minute
  MinuteKind coverageNow = MinuteKind::NotRunning;  // what the station does now
};

// Hears the station's report. Called on the station's thread from its main
// cycle; it keeps the cycle short, so anything slow goes to a thread of its own.
class StationReportListener {
 public:
  virtual ~StationReportListener() = default;
  virtual void stationReported(const StationReport& report) = 0;
};

// The listeners of the report and its pace: one report per second of the
// station's monotonic clock, and none made while nobody listens. Station thread.
class StationReporting {
 public:
  void add(StationReportListener& listener) { listeners_.push_back(&listener); }
  // Whether a report is due at `monotonic`: the first, or the first of a new second.
  bool due(std::chrono::milliseconds monotonic);
  void deliver(const StationReport& report) const;

 private:
  std::vector<StationReportListener*> listeners_;
  std::optional<std::chrono::seconds::rep> lastSecond_;
};

// A position as the station file writes it, "E,8.11"; empty when none was given.
std::string PositionText(char code, float degrees);

// The newest sweep of `view` that holds every channel, each sample at its own
// sweep position with its channel's frequency; empty when neither of the two
// newest sweeps is whole.
std::vector<StationReport::SpectrumPoint> NewestSweep(const FrequencyProgram& program, const LiveView& view);
