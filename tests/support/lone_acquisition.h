#pragma once
// Acquisition on its own, with no station: the settings and operating state
// as values, a host log into a recording window, timers that make no ticks,
// a manual clock whose snapshot the test takes, a steady clock moved by hand,
// and a recorder of its events. The test fills the receive ring by hand.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/acquisition.h"
#include "support/idle_timers.h"
#include "support/recording_window.h"

// Records what acquisition reports and hands its sink, by name, in order;
// hears nothing of its loader's progress (nor are its boxes shown).
struct AcquisitionEventLog : AcquisitionEvents, MeasurementSink, ProgramLoaderEvents {
  void programChanged(ProgramChange change) override {
    events.push_back("program " + std::to_string(static_cast<int>(change)));
  }
  void fileComplete(const std::optional<FileSamples>& file) override {
    events.push_back("file");
    files.push_back(file ? std::optional<int>(file->columns) : std::nullopt);
    if (file && file->holdsWholeSweep()) ++filesWithWholeSweep;
  }
  void lightcurveRowClosed(const LightcurveRowDue& row) override {
    events.push_back("lightcurve row");
    rows.push_back(row);
  }
  void sweepComplete(std::span<const std::uint8_t> bytes, std::int64_t utcMilliseconds) override {
    sweeps.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), utcMilliseconds});
  }
  void overviewStarted(std::uint32_t focusCode) override { events.push_back("overview started " + std::to_string(focusCode)); }
  void overviewStep(const OverviewStep& step) override { events.push_back("overview " + std::to_string(step.amplitude)); }
  void overviewEnded() override { events.push_back("overview ended"); }
  void receiverStateText(std::string_view text) override { events.push_back("state " + std::string(text)); }
  void secondOfSweeps(const PlotsDue&) override { events.push_back("second"); }
  void controlsReleased() override { events.push_back("controls released"); }
  void progress(int, std::string) override {}
  void awaitingFirstAnswer(int tick) override { events.push_back("awaiting " + std::to_string(tick)); }
  void receiverGone(ReceiverLoss loss, std::string_view why) override {
    losses.push_back(loss);
    lossWords.emplace_back(why);
  }
  void downloadProgress(int, const std::string&, std::string_view) override {}
  void calibrationShown(const std::string&) override {}
  void loadFinished() override {}

  int count(std::string_view name) const {
    int n = 0;
    for (const std::string& event : events) n += event == name;
    return n;
  }

  std::vector<std::string> events;
  std::vector<std::optional<int>> files;  // columns of each file handed over
  int filesWithWholeSweep = 0;            // of those, the ones a FITS file is made of
  std::vector<LightcurveRowDue> rows;      // every light-curve row closed
  struct Sweep {
    std::vector<std::uint8_t> bytes;
    std::int64_t utcMilliseconds = 0;
    bool operator==(const Sweep&) const = default;
  };
  std::vector<Sweep> sweeps;  // every whole sweep handed over
  std::vector<ReceiverLoss> losses;
  std::vector<std::string> lossWords;  // of each loss, as given
};

struct LoneAcquisition {
  LoneAcquisition() {
    acquisition.AllocateLiveView();
    readClock();
  }

  // Takes the snapshot acquisition reads, as the station's main cycle does.
  void readClock() { TakeClockSnapshot(clock, snapshot); }

  // Puts a program of `channels` channels and `sweeps` sweeps per second in
  // force, as a load does, with files of `columnsPerFile` sweeps.
  void putInForce(int channels, int sweeps, int columnsPerFile) {
    LoadedProgram loaded;
    loaded.program.channelsPerSweep = channels;
    loaded.program.sweepsPerSecond = sweeps;
    loaded.columnsPerFile = columnsPerFile;
    loaded.spectrogramBytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(columnsPerFile);
    acquisition.PutInForce(loaded);
  }

  // Start, one state-machine pass at a time, until samples are stored; true when they are.
  bool startMeasuring() {
    acquisition.RequestStart();
    for (int pass = 0; pass < 8 && !acquisition.isAcquiring(); ++pass) acquisition.StepMeasurement();
    return acquisition.isAcquiring();
  }

  // Stop, one state-machine pass at a time, until the receiver is off.
  void haltMeasuring() {
    acquisition.RequestStop();
    for (int pass = 0; pass < 8 && acquisition.measurementState() != MeasurementState::Idle; ++pass) {
      acquisition.StepMeasurement();
    }
  }

  // As much as the receive ring takes, then a decoder pass, until all are through.
  void receive(std::string_view bytes) {
    do {
      bytes.remove_prefix(acquisition.ReceiveBytes(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
      acquisition.DecodeReceiveRing();
    } while (!bytes.empty());
  }

  std::vector<std::string> hostMessages() const { return window.memoTexts(); }

  SettingsSnapshot settings;
  OperatingState operating;
  ManualClock clock{LocalTime{2026, 12, 13, 12, 0, 0, 0}};
  ClockSnapshot snapshot;
  RecordingWindow window;
  StationQueue gui;
  HostLog hostLog{clock, snapshot, settings, window, gui};
  IdleTimers timerDriver;
  StationTimers timers{timerDriver};
  std::atomic<std::int64_t> steadyMilliseconds{0};
  AcquisitionEventLog log;
  Acquisition acquisition{{settings, operating, snapshot, hostLog, gui, timers, [](std::chrono::milliseconds) {},
                           [this] {
                             return std::chrono::steady_clock::time_point(
                                 std::chrono::milliseconds(steadyMilliseconds.load()));
                           },
                           {&log},
                           [](LogLevel, std::string_view, std::string_view) {}},
                          log,
                          log};
};
