#pragma once
// The station: owns the parts of the process (the station file's reader
// with the settings in force, the operating state, the main cycle's clock,
// the host log, acquisition, the loader, automatic operation, the recorder of
// the data products and their delivery, the watch on the PC clock and the
// day's coverage) and wires them: the construction sequence, the three-turn
// main timer cycle, the midnight rollover, the operating-mode switches and
// automatic timers, the spectral overview's commands to the receiver, and the
// shutdown sequence. Acquisition turns the
// receiver's stream into files' samples; the recorder writes the data
// products from what acquisition hands it.
//
// One instance lives in the program; a test builds a fresh one with a fake
// window, a manual clock and a sleep that does not wait. All handlers run on
// the station thread. Nothing outside reaches its parts: hosts and tests drive
// it through its requests, timer events and the worker passes below, and
// read what comes out (commands, files, log lines, status, the plot data).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/cycle_clock.h"
#include "base/station_timers.h"
#include "base/station_queue.h"
#include "acquisition/acquisition.h"
#include "log/host_log.h"
#include "station/station_requests.h"
#include "station/message_boxes.h"
#include "station/station_window.h"
#include "config/frequency_program.h"
#include "config/station_file_reader.h"
#include "config/operating_state.h"
#include "products/product_events.h"
#include "recording/recorder.h"
#include "station/station_report.h"
#include "station/station_status.h"
#include "delivery/archive_delivery.h"
#include "acquisition/program_loader.h"
#include "recording/quicklook_worker.h"
#include "schedule/automatic_operation.h"
#include "service/clock_state.h"
#include "service/coverage_record.h"
#include "service/station_health.h"

// What the station is given by its surroundings.
struct StationServices {
  StationWindow& window;
  StationQueue& queue;  // where worker threads hand work to the station thread
  Clock& clock;
  TimerDriver& timers;
  // Fixed waits of the construction sequence and the loader's pacing.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Applies a process priority class (1 above normal, 2 high, 3 highest);
  // returns an error text, empty on success.
  std::function<std::string(unsigned)> applyPriority;
  // The steady clock that times a vanished receiver device; read by the
  // serial thread too, so it must be safe on any thread.
  std::function<std::chrono::steady_clock::time_point()> steadyNow = std::chrono::steady_clock::now;
  // The service manager's end: pinged from the main cycle and told the
  // station's status line. None: nobody is told.
  ServiceNotifier* service = nullptr;
  // Every host-log line also goes to standard error when that is an
  // operator's terminal (HostLog): a program without windows to show them.
  bool logToTerminal = false;
  // The PC clock's state as the kernel keeps it; a test hands its own readings.
  ClockWatch::Reader readClock = ReadKernelClock;
};

class Station : public StationRequests,
                private AcquisitionEvents,
                private ProgramLoaderEvents,
                private AutomaticOperationEvents,
                private RecorderEvents {
 public:
  explicit Station(StationServices services);
  ~Station() override;

  // The main window's construction sequence, run once after its controls
  // exist. Throws StationInUse, before anything is written or sent, when
  // another station holds the serial port.
  void Construct();

  // Requests (StationRequests)
  void TimerFired(TimerId id) override;
  void MessageBoxAnswered(int id) override;
  void RequestStart() override;
  void RequestStop() override;
  void RequestAutomatic() override;
  void RequestManual() override;
  void RequestOverview() override;
  void RequestProgramFile(const std::optional<std::filesystem::path>& chosen) override;
  void RequestClose() override;
  // The sweep position the light-curve window shows; only a channel of the program is taken.
  void RequestTestpointChannel(int channel);

  // The main timer's ticks per cycle: the measurement, the new day and the
  // station file, the time table.
  static constexpr int kTicksPerCycle = 3;

  // Queries
  StationStatus status() const;
  // Whether the next main cycle may run its three turns back to back, once
  // per cycle period, instead of one per tick: the station rests (the first
  // tick is past, the measurement is enabled and waits for Start, no program
  // load is asked for or running, no spectral overview runs, no message box
  // is open, no timer but the main one runs: no restart after data loss, no
  // power-on start, no wait for the receiver's first answer) and the next
  // tick begins a cycle. Nothing such a cycle does waits on the time between
  // its turns; every turn still comes once per cycle, each with the clock
  // read afresh.
  bool nextCycleRests() const;
  MeasurementState measurementState() const { return acquisition_.measurementState(); }
  bool isAcquiring() const { return acquisition_.isAcquiring(); }
  bool isOverviewRunning() const { return acquisition_.isOverviewRunning(); }
  bool isAutomatic() const { return automatic_.isAutomatic(); }
  // No load is asked for and none is running.
  bool isProgramLoaderIdle() const { return acquisition_.isProgramLoaderIdle(); }
  // `listener` hears of every finished data product from now on; not owned,
  // it outlives the station or is never removed.
  void addProductListener(ProductEvents& listener) { recorder_.addProductListener(listener); }
  // `listener` hears the station's report once a second from now on; not
  // owned, it outlives the station or is never removed.
  void addReportListener(StationReportListener& listener) { reporting_.add(listener); }
  // Counts the program loads finished: the channel list changes with each.
  std::uint32_t programLoadCount() const { return acquisition_.programLoadCount(); }

  // What the windows show, read on the station's thread: the station file's
  // settings in force (until the next read), what the station is doing, the
  // program in force and the samples as they come in.
  const StationConfig& settings() const { return stationFile_.settings(); }
  const OperatingState& operating() const { return operating_; }
  const FrequencyProgram& program() const { return acquisition_.program(); }
  const MeasurementBuffers& buffers() const { return acquisition_.buffers(); }
  const LiveView& liveView() const { return acquisition_.liveView(); }
  // Samples are divided by this before they are shown (the receiver's averaging).
  int sampleDivisor() const { return acquisition_.sampleDivisor(); }
  bool chargePumpTuner() const { return acquisition_.tunerFacts().chargePump; }

  // A line of the host log, of `level`, from those around the station (its status page).
  void HostMessage(LogLevel level, std::string_view text) { hostLog_.HostMessage(level, text); }

  // A test or benchmark runs the workers' passes and the cycle's turns by hand.
  friend class StationDriver;

 private:
  // Opens the serial port the station file names ([rxcomport]).
  bool OpenReceiverPort();
  // Reads "mervane.cfg" and applies it: priority (start-up), folder checks,
  // rings (start-up) or the gain command (periodic), captions.
  void ReadStationConfig(bool atStartup);
  // Part of the construction sequence, after the station file was read:
  // with [uploadurl] set, the finished products are queued for the archive
  // from now on. Does nothing once delivery is set up.
  void startArchiveDelivery();
  // Files waiting for the archive, bytes waiting, oldest waiting age,
  // failures, last success; empty when no upload is set.
  std::optional<UploadStats> uploadStats() const;

  // The main cycle's turns, one per main-timer tick: the measurement, then
  // the new day and the station file, then the time table. The very first
  // tick is a measurement turn that also asks for the program's load.
  enum class CyclePhase { FirstTick, Measurement, DayAndSettings, Schedule };

  // The timer handlers TimerFired dispatches to.
  void MainCycle();
  void CloseOverdueBoxes();

  // AcquisitionEvents
  void programChanged(ProgramChange change) override;
  void receiverStateText(std::string_view text) override { shown_.receiverLine = text; }
  void secondOfSweeps(const PlotsDue& due) override;
  void controlsReleased() override { releaseControls(); }
  void progress(int percent, std::string text) override { showProgress(percent, std::move(text)); }
  void awaitingFirstAnswer(int tick) override;
  void receiverGone(ReceiverLoss loss, std::string_view why) override;
  // ProgramLoaderEvents
  void downloadProgress(int percent, const std::string& yieldText, std::string_view buttonText) override;
  void calibrationShown(const std::string& line) override;
  void loadFinished() override;
  // AutomaticOperationEvents
  void nextEntryChanged(const std::string& text) override;
  void powerOnCountdown(int percent, std::string text) override { showProgress(percent, std::move(text)); }
  // RecorderEvents
  void fitsFileAttempted(const FitsReport& report) override;
  void logFolderReturned() override;

  // Acts on a stall of the main cycle and a step of the clock, at its start.
  void watchTime(const CycleClock::Start& start);
  void midnightRollover();
  void reviveHostLog(const char* reason);
  // The orderly shutdown after a fatal start-up fault, with a non-zero exit
  // status so that a service manager starts the station again.
  void endAfterFault();
  // The shutdown sequence, once; the program ends with `exitStatus`.
  void close(int exitStatus);
  // The lines of the status that describe the program in force and its
  // sweep, with the log file and the date they are read with.
  void showProgramInForce();
  // The receiver line: what the receiver said of itself, unless its device is
  // away, it is silent or it was given up.
  std::string receiverLine() const;
  // The main window's clock line; station time is UTC.
  std::string clockLine() const;
  // The watchdog ping, the status line and the metrics file, once per
  // main-cycle tick, from the parts' facts (gathered only when they are used).
  void reportHealth();
  // What the station does at this tick, for the day's coverage.
  CoverageObservation coverageObservation() const;
  // What the health reports and the station report are made of, as the parts tell it now.
  StationFacts facts() const;
  // The report to the report listeners, once a second of the main cycle.
  void reportToListeners();
  StationReport report() const;
  void showProgress(int percent, std::string text);
  // Where the parts write their host messages: the station's log.
  HostReport hostReport() {
    return [this](LogLevel level, std::string_view text) { hostLog_.HostMessage(level, text); };
  }
  // Hands the status to the window (one that shows it); after every request and timer event.
  void publishStatus();
  // A file started, the measurement halted or an overview ended: the
  // operator's controls follow the rule again in automatic operation.
  void releaseControls() { shown_.controlsHeld = false; }

  OperatingState operating_;
  StationFileReader stationFile_;  // the settings in force and their periodic reading
  CycleClock cycleClock_;  // the snapshot the work is stamped with; stalls, clock steps, a new date
  HostLog hostLog_;
  MessageBoxes boxes_;
  // Pictures of every FITS file written, drawn on a thread of its own.
  QuicklookWorker quicklook_;
  Recorder recorder_;  // the data products: the sink of what acquisition measures
  // The receiver's stream into files' samples; the serial and the loader's threads.
  Acquisition acquisition_;
  AutomaticOperation automatic_;  // the time table, the automatic flag, the power-on start

  StationServices services_;
  StationTimers timers_;
  CyclePhase cyclePhase_ = CyclePhase::FirstTick;  // the next main-timer tick's
  bool closed_ = false;
  std::string givenUp_;  // why the receiver was given up; empty while it is not
  std::unique_ptr<ArchiveDelivery> archive_;  // with [uploadurl] set
  // The texts of the status and whether the controls are held, each set as
  // its subject changes; status() adds the facts.
  StationStatus shown_;
  StationHealth health_;
  ClockWatch clockWatch_;
  CoverageRecord coverage_;  // what each minute of the day was, in the station folder's coverage file
  double startedAt_ = 0;     // s, Unix time of the construction sequence
  // Of the receiver port's USB-serial adapter, read with the clock; none: it has none.
  std::optional<int> latencyTimer_;
  StationReporting reporting_;
};
