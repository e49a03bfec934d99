#pragma once
// The station: owns every piece of process-wide state (settings, program,
// calibration, clock snapshot, host log, buffers, serial link, loader, state
// machine, decoder, automatic operation, and the recorder of the data
// products) and runs the main window's logic — the construction sequence, the
// three-phase main timer cycle, the midnight rollover, the periodic
// configuration read, the operating-mode switches and automatic timers, the
// spectral overview's
// commands to the receiver, and the shutdown sequence. The recorder writes
// the data products from what acquisition hands it.
//
// One instance lives in the program; a test builds a fresh one with a fake
// window, a manual clock and a sleep that does not wait. All handlers run on
// the GUI thread. Nothing outside reaches its parts: hosts and tests drive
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
#include "station/station_timers.h"
#include "base/gui_queue.h"
#include "station/host_log.h"
#include "station/main_form_handlers.h"
#include "station/measurement_buffers.h"
#include "station/measurement_state_machine.h"
#include "station/message_boxes.h"
#include "station/station_window.h"
#include "station/stream_decoder.h"
#include "config/frequency_program.h"
#include "config/settings_snapshot.h"
#include "station/operating_state.h"
#include "station/product_events.h"
#include "station/recorder.h"
#include "station/station_status.h"
#include "station/archive_delivery.h"
#include "station/program_loader.h"
#include "station/quicklook_worker.h"
#include "station/automatic_operation.h"
#include "station/measurement_control.h"
#include "station/station_health.h"
#include "receiver/serial_link.h"

// What the station is given by its surroundings.
struct StationServices {
  StationWindow& window;
  GuiQueue& gui;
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
};

class Station : public MainFormHandlers,
                private MeasurementEvents,
                private DecoderEvents,
                private MeasurementControl,
                private AutomaticOperationEvents,
                private RecorderEvents {
 public:
  explicit Station(StationServices services);
  ~Station() override;

  // The main window's construction sequence, run once after its controls
  // exist. Throws StationInUse, before anything is written or sent, when
  // another station holds the serial port.
  void Construct();

  // Requests (MainFormHandlers, and automatic operation's MeasurementControl)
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
  // Loads the program of the operating state (again), as the first main-cycle tick does.
  void RequestProgramLoad() { loader_.RequestProgramLoad(); }

  // Queries
  StationStatus status() const;
  MeasurementState measurementState() const override { return measurement_.state(); }
  bool isAcquiring() const { return measurement_.isAcquiring(); }
  bool isOverviewRunning() const override { return recorder_.isOverviewRunning(); }
  bool isAutomatic() const { return automatic_.isAutomatic(); }
  bool isTimerRunning(TimerId id) const { return timers_.isRunning(id); }
  // No load is asked for and none is running.
  bool isProgramLoaderIdle() const override;
  // `listener` hears of every finished data product from now on; not owned,
  // it outlives the station or is never removed.
  void addProductListener(ProductEvents& listener) { recorder_.addProductListener(listener); }
  // Counts the program loads finished: the channel list changes with each.
  std::uint32_t programLoadCount() const { return loader_.loadsFinished; }
  // Files waiting for the archive, bytes waiting, oldest waiting age,
  // failures, last success; empty when no upload is set. Any thread.
  std::optional<UploadStats> uploadStats() const;

  // What the windows show, read on the station's thread: the station file's
  // settings in force (until the next read), what the station is doing, the
  // program in force and the samples as they come in.
  const StationConfig& settings() const { return settings_.settings(); }
  const OperatingState& operating() const { return operating_; }
  const FrequencyProgram& program() const { return program_; }
  const MeasurementBuffers& buffers() const { return buffers_; }
  // The plot windows keep their running background in the rings as well.
  DisplayRings& displayRings() { return buffers_.rings; }
  // Samples are divided by this before they are shown (the receiver's averaging).
  int sampleDivisor() const { return decoder_.sampleDivisor(); }
  bool chargePumpTuner() const { return loader_.chargePumpTuner; }

  // The passes of the station's workers, for a host that runs them itself
  // (a replay of recorded time, a test, a benchmark) instead of their
  // threads, on the station's thread.
  // Opens the serial port the station file names ([rxcomport]).
  bool OpenReceiverPort();
  // One pass of the serial thread: what the port holds goes to the receive ring.
  void PollReceiverPort() { link_.PollPort(); }
  // Bytes from the receiver, stored as the serial thread stores them;
  // returns how many the receive ring took.
  std::size_t ReceiveBytes(std::span<const std::uint8_t> bytes);
  std::size_t ReceiveBytes(std::string_view bytes) {
    return ReceiveBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // One pass of the program loader's thread.
  void StepProgramLoader() { loader_.LoaderStep(); }
  // Opens the day's host log (part of the construction sequence).
  void OpenHostLog() { hostLog_.OpenHostLog(); }
  // Draws the quick-look pictures still queued and ends their thread.
  void FinishPictures() { quicklook_.finish(); }

  // The parts of the main cycle a host may run on its own.
  // Takes the clock snapshot the cycle's work is stamped with (its start).
  void ReadClock();
  // One pass of the measurement sequence (phase 0).
  void StepMeasurement() { measurement_.Step(); }
  // Runs the decoder on what the receive ring holds (phase 0).
  void DecodeReceiveRing();
  // Reads the time table and acts on it (phase 2, in automatic operation).
  void ConsultSchedule();

  // Reads "mervane.cfg" and applies it: priority (start-up), folder checks,
  // rings (start-up) or the gain command (periodic), captions.
  void ReadStationConfig(bool atStartup);
  void HostMessage(LogLevel level, std::string_view text) { hostLog_.HostMessage(level, text); }

  // Ends the spectral overview in progress, as its last step would.
  void EndOverview() { recorder_.endOverview(); }

  // Part of the construction sequence, after the station file was read:
  // with [uploadurl] set, the finished products are queued for the archive
  // from now on. Does nothing once delivery is set up.
  void startArchiveDelivery();

 private:
  // The timer handlers TimerFired dispatches to.
  void MainCycle();
  void AutoRestartStep();
  void WatchReceiver();
  // A receiver device that stays away this long ends the station (exit
  // status 1), so that a service manager starts it again.
  static constexpr std::chrono::seconds kDeviceAwayLimit{120};
  void WatchReceiverDevice();
  // A receiver that stays silent this long after it went quiet during a
  // measurement (a restart did not bring it back) ends the station as a
  // vanished device does.
  static constexpr std::chrono::seconds kSilenceLimit{120};
  void WatchReceiverSilence();
  void CloseOverdueBoxes();

  void Parameterise();

  // The stop and restart after data loss or a receiver reset, one step per tick.
  enum class AutoRestart { Stop, Warn, Start };

  // MeasurementEvents, DecoderEvents
  bool programLoaded() const override { return loader_.programLoaded; }
  bool programLoadPending() const override { return !isProgramLoaderIdle(); }
  void measurementStarting() override {}  // the controls follow the measurement state
  void fileStarted() override;
  void measurementHalted() override;
  void promptReceived() override { loader_.ackSeen = true; }
  void lineReceived(std::string_view line) override;
  void overviewLine(std::string_view line, const OverviewStep& step) override;
  void receiverReset() override;
  void receiverFact(ReceiverFact fact) override;
  void sweepsComplete() override;
  void fileProgress() override;
  void lightcurveRowDue() override;
  void fileComplete() override { writeHeldFile(); }
  void endOfTransmission() override;
  void restartNeeded() override;
  void receiverSilent() override;
  void loadMeasured(float percent) override;
  // MeasurementControl: a time-table entry writes the operating state (see
  // operating_state.h for which writer wins).
  bool isMeasurementHalted() const override { return measurement_.isHalted(); }
  std::uint32_t haltCount() const override { return measurement_.haltCount(); }
  bool isProgramLoaded() const override { return loader_.programLoaded; }
  void RequestMode(char mode) override { operating_.setMode(mode); }
  void RequestFocusCode(unsigned focusCode) override { operating_.setFocusCode(focusCode); }
  void RequestProgram(std::string_view name) override;
  // AutomaticOperationEvents
  void nextEntryChanged(const std::string& text) override;
  void powerOnCountdown(int percent, std::string text) override { showProgress(percent, std::move(text)); }
  void powerOnStartDone() override { timers_.stop(TimerId::PowerOnStart); }
  // RecorderEvents
  void fitsFileAttempted(const FitsReport& report) override;
  void overviewYield(unsigned percent) override;
  void overviewEnded() override;
  void logFolderReturned() override;

  // Reads the station file into a fresh settings snapshot and hands the
  // operating values it names to the operating state.
  void readStationFile(bool atStartup);
  // Hands the samples held since the last file to the recorder as a file of
  // their own and starts the next file at sample 0.
  void writeHeldFile();
  // The samples held since the last file, with what the file's header says of
  // them; none when the spectrogram buffer cannot hold such a file.
  std::optional<FileSamples> heldFile();
  // Clock steps, a new date and stalls of the main cycle, at its start.
  void watchTime();
  void midnightRollover();
  void settleHeldSamples();
  void reviveHostLog(const char* reason);
  // Logs what the station file read did not take, once per content of the file.
  void reportStationFile(const StationFileRead& read);
  // The orderly shutdown after a fatal start-up fault, with a non-zero exit
  // status so that a service manager starts the station again.
  void endAfterFault();
  void fillInfoPanel();
  void showReceiverLine(std::string_view text);
  // The main window's clock line; station time is UTC.
  std::string clockLine() const;
  // The watchdog ping, the status line and the metrics file, once per main-cycle tick.
  void reportHealth();
  StationMetrics healthFigures() const;
  bool receiverConnected() const;
  void countFitsFile(bool written);
  void showProgress(int percent, std::string text);
  // Hands the status to the window; after every request and timer event.
  void publishStatus();
  // A file started, the measurement halted or an overview ended: the
  // operator's controls follow the rule again in automatic operation.
  void releaseControls() { shown_.controlsHeld = false; }

  StationWindow& window_;
  GuiQueue& gui_;
  Clock& clock_;

  SettingsSnapshot settings_;
  OperatingState operating_;
  FrequencyProgram program_;
  CalibrationTable calibration_;
  ClockSnapshot clockSnapshot_;
  HostLog hostLog_;
  MessageBoxes boxes_;
  MeasurementBuffers buffers_;
  SerialLink link_;       // the serial thread
  ProgramLoader loader_;  // the frequency-program loader thread
  MeasurementStateMachine measurement_;
  StreamDecoder decoder_;
  AutomaticOperation automatic_;  // the time table, the automatic flag, the power-on start
  // Pictures of every FITS file written, drawn on a thread of its own.
  QuicklookWorker quicklook_;
  Recorder recorder_;  // the data products

  StationServices services_;
  StationTimers timers_;
  int timerPhase_ = 0;  // of the main cycle
  bool firstTick_ = true;
  int configPassCounter_ = 0;
  std::uint32_t agclevelSent_ = 100;
  int responseWaitCount_ = 0;
  AutoRestart autoRestart_ = AutoRestart::Stop;
  int plotRefreshPhase_ = 0;               // alternates the plots redrawn at each second of sweeps
  std::string pendingPriorityReport_;  // said once the log is open
  std::optional<std::uint64_t> reportedDigest_;  // of the station file whose findings were logged last
  std::optional<ClockSnapshot> previousSnapshot_;  // of the main cycle's previous run
  bool newDayPending_ = false;                     // the date changed; the rollover runs in phase 1
  StallWatch stallWatch_;
  // Monotonic time the receiver's present quiet spell began; none while it sends.
  std::optional<std::chrono::milliseconds> silentSince_;
  int exitStatus_ = 0;
  bool closed_ = false;
  std::unique_ptr<ArchiveDelivery> archive_;  // with [uploadurl] set
  // The texts of the status and whether the controls are held, each set as
  // its subject changes; status() adds the facts.
  StationStatus shown_;
  StationHealth health_;
};
