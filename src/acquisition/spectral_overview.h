#pragma once
// The spectral overview: on a command of its own the receiver sweeps the whole
// band once, step by step, and reports every step. This object owns the run:
// the commands that start it, the steps it counts and hands to the sinks
// (which write its files), the pacing of its yield display, the watch on a
// receiver that falls silent during it, and its end: its last step, a
// silence of kSilenceSeconds, or a receiver reset.
//
// In: Start, each step as the receiver sent it, the main cycle's
// WatchSilence, a receiver reset. Out: the overview's commands to the
// receiver, host messages, the sinks' overview entries and
// SpectralOverviewEvents.
//
// Owned by acquisition; station thread only; reads the station's clock
// snapshot as the station last took it.
#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "base/log_level.h"
#include "products/measured_values.h"
#include "products/overview_files.h"
#include "receiver/command_sink.h"

class SpectralOverviewEvents {
 public:
  virtual ~SpectralOverviewEvents() = default;
  // The yield of the run, in percent, at every tenth row of all runs.
  virtual void overviewYield(unsigned percent) = 0;
  // The run ended and the sinks have closed its files.
  virtual void overviewEnded() = 0;
};

struct SpectralOverviewServices {
  CommandSink& receiver;
  const ClockSnapshot& clock;
  HostReport hostMessage;
  const std::vector<MeasurementSink*>& sinks;  // those of acquisition
};

class SpectralOverview {
 public:
  // A run that hears nothing from the receiver this long ends as if its last step had come.
  static constexpr double kSilenceSeconds = 30.0;

  SpectralOverview(SpectralOverviewServices services, SpectralOverviewEvents& events);

  // Sends the overview's commands and has the sinks open its files, named
  // with `focusCode` and the clock snapshot.
  void Start(std::uint32_t focusCode);
  // A step as the receiver sent it: a plausible one is a row of the run in
  // progress, and its last step ends it. Without a run: nothing.
  void Step(const OverviewStep& step);
  // Part of the main cycle: ends a run that heard nothing for kSilenceSeconds.
  void WatchSilence();
  // The receiver reset itself, which ended its sweep: a run in progress ends
  // with what it has. True when one did.
  bool EndByReset();

  bool isRunning() const { return running_; }
  std::int32_t rows() const { return rows_; }  // of the run in progress, or of the last one

 private:
  void end();
  void toSinks(auto handover, const auto&... values) {
    for (MeasurementSink* sink : services_.sinks) (sink->*handover)(values...);
  }

  SpectralOverviewServices services_;
  SpectralOverviewEvents& events_;
  bool running_ = false;
  std::int32_t rows_ = 0;             // plausible steps of the run
  std::uint32_t pacing_ = 0;          // rows of all runs; paces the yield display
  double lastMessage_ = 0.0;          // snapshot date-time of the run's last step from the receiver
};
