#pragma once
// Acquisition: everything between the receiver's line and a complete file's
// samples. It owns the serial link (and its polling thread), the
// frequency-program loader (and its thread), the spectral overview, the stream decoder, the measurement state machine, the sweep buffer and light-curve
// accumulator, the live view the plot windows read, the program in
// force and its calibration table, the automatic restart after data loss or
// a receiver reset, and the three watches on the receiver: its first answer
// after start-up, its device, and a quiet spell that does not end.
//
// In: the main cycle's measurement phase (StepMeasurementPhase, then
// WatchReceiverLine), the requests of the measurement control (start, stop,
// overview, mode, focus code, program) the time table and the station make, the ticks of the restart timer
// (RestartStep) and of the first-answer timer (WatchFirstAnswer), and program
// load requests; its loader hands the loaded program over as one value
// (PutInForce), withdrawn while the next load runs. Each runs with the
// station's clock snapshot already taken.
// Out: receiver commands through the serial link, host messages, what was
// measured to its MeasurementSinks (a complete file's samples, a closed
// light-curve row, overview steps), and AcquisitionEvents: what the status
// shows, a receiver that is gone for good, and which plots are due at each
// second of sweeps.
//
// Owned by the station; station thread only, except the serial link's own
// thread (which fills the receive ring) and the loader's thread, which sends
// its commands through the link and hands its program over through the
// station's queue.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "acquisition/receiver_lines.h"
#include "config/frequency_program.h"
#include "config/settings_snapshot.h"
#include "receiver/serial_link.h"
#include "log/host_log.h"
#include "acquisition/live_view.h"
#include "acquisition/loaded_program.h"
#include "acquisition/measurement_buffers.h"
#include "acquisition/measurement_state_machine.h"
#include "acquisition/program_loader.h"
#include "acquisition/spectral_overview.h"
#include "config/measurement_control.h"
#include "base/station_queue.h"
#include "config/operating_state.h"
#include "products/measured_values.h"
#include "products/overview_files.h"
#include "base/station_timers.h"
#include "acquisition/stream_decoder.h"

// Why the receiver is given up: each ends the station with exit status 1, so
// that a service manager starts it again.
enum class ReceiverLoss {
  NoFirstAnswer,  // silent from start-up through the first-answer watch: the operator is told first
  DeviceAway,     // its device stayed away for Acquisition::kDeviceAwayLimit
  EndlessQuiet,   // a quiet spell lasted Acquisition::kQuietLimit
};

// What the receiver said about its tuner, as the program loader takes it.
struct TunerFacts {
  bool chargePump = false;             // a CD1316LV/IV tuner
  float intermediateFrequency = 37.7f;  // MHz
};

// Counted since the start, for the metrics file.
struct AcquisitionCounts {
  std::uint64_t sweeps = 0;  // a second's worth at a time
  std::uint64_t dataLossRestarts = 0;
  std::uint64_t receiverResets = 0;
};

// What the program in force did.
enum class ProgramChange {
  Withdrawn,  // a load runs: no program until it ends
  Loaded,     // a load put its program in force
  Kept,       // the program asked for could not be read: the one before is in force again
};

// What acquisition tells the station, on the station thread.
class AcquisitionEvents {
 public:
  virtual ~AcquisitionEvents() = default;
  virtual void programChanged(ProgramChange change) = 0;
  // The receiver's state line changed (its greeting).
  virtual void receiverStateText(std::string_view text) = 0;
  // A second's worth of sweeps is stored: the plots `due` are to be redrawn.
  virtual void secondOfSweeps(const PlotsDue& due) = 0;
  // The next sample begins a file, the receiver is off again or an overview
  // ended: the operator's controls follow the rule again.
  virtual void controlsReleased() = 0;
  // The progress display: the receive ring's load, or an overview's yield.
  virtual void progress(int percent, std::string text) = 0;
  // The first-answer watch ticked while it waits (`tick` counts from 0).
  virtual void awaitingFirstAnswer(int tick) = 0;
  // The receiver is given up, for the reason `why` says in words (none
  // after NoFirstAnswer): the station ends. Acquisition has stopped its
  // timers and (after NoFirstAnswer) closed the port.
  virtual void receiverGone(ReceiverLoss loss, std::string_view why) = 0;
};

// What acquisition is given by the station.
struct AcquisitionServices {
  const SettingsSnapshot& settings;
  OperatingState& operating;   // read; the loader writes it
  const ClockSnapshot& clock;  // the station's snapshot of the present cycle
  HostLog& log;
  StationQueue& queue;    // where the loader's thread hands its program over
  // The restart and first-answer timers are acquisition's to run; the loader
  // starts the power-on timer.
  StationTimers& timers;
  SerialLink::Sleep sleep;  // the link's pause before it closes the port
  // The steady clock that times a vanished device; read by the serial thread too.
  SerialLink::SteadyNow steadyNow;
  // Where what is measured goes, in this order; each outlives acquisition.
  std::vector<MeasurementSink*> sinks;
  // The message boxes of the loader (a program that cannot be read).
  ProgramLoader::ShowBox showBox;
};

class Acquisition : public MeasurementControl,
                    private MeasurementEvents,
                    private DecoderEvents,
                    private ProgramHandover,
                    private SpectralOverviewEvents {
 public:
  // A receiver device that stays away this long is given up.
  static constexpr std::chrono::seconds kDeviceAwayLimit{120};
  // A receiver that stays quiet this long after it went quiet during a
  // measurement (a restart did not bring it back) is given up.
  static constexpr std::chrono::seconds kQuietLimit{120};
  // Ticks of the first-answer watch before a receiver that never answered is given up.
  static constexpr int kFirstAnswerTicks = 6;

  // Polls of 5 ms for the loader to take the first load at start-up.
  static constexpr int kRequestTakenPolls = 400;  // the loader polls every 20 ms, a loaded machine is slower

  Acquisition(AcquisitionServices services, AcquisitionEvents& events, ProgramLoaderEvents& loaderEvents);

  // The link: the port the station file names, its polling thread, and the
  // end (sends "S0", closes the port, ends the thread).
  bool OpenPort(std::string_view portName) { return link_.OpenPort(portName); }
  void StartLink() { link_.start(); }
  void ClosePort() { link_.ClosePort(); }
  // Ends the link's thread of a station torn down without its close sequence.
  void StopLinkThread();

  // The program loader: its thread, the loads asked for and the operator's choice.
  void StartLoader() { loader_.start(); }
  // The start-up's load of the operating state's program: the test point
  // becomes sweep position 1, and the loader has taken the request on return,
  // so that a load asked for after it is one more.
  void FirstProgramLoad();
  // Loads the program of the operating state (again).
  void RequestProgramLoad() { loader_.RequestProgramLoad(); }
  void SelectProgramFile(const std::filesystem::path& chosen) { loader_.SelectProgramFile(chosen); }
  // Ends the loader's thread; the step in progress runs to its end.
  void StopLoader() { loader_.StopLoader(); }
  // One pass of the loader's thread, for a host that runs it itself.
  void StepProgramLoader() { loader_.LoaderStep(); }
  // [autostart] as the station file's reads arm it for the next load.
  std::int32_t armedAutostart() const { return loader_.armedAutostart(); }
  void ArmAutostart(std::int32_t autostart) { loader_.ArmAutostart(autostart); }
  // One pass of the serial thread, for a host that runs it itself.
  void PollPort() { link_.PollPort(); }
  // Bytes from the receiver, stored as the serial thread stores them; returns how many the ring took.
  std::size_t ReceiveBytes(std::span<const std::uint8_t> bytes);
  // The station file's gain: sent when it differs from the one sent last.
  void ApplyGain(std::uint32_t agclevel);

  // The main cycle's measurement phase: one state-machine pass, then a decoder pass.
  void StepMeasurementPhase();
  void StepMeasurement() { measurement_.Step(); }
  void DecodeReceiveRing();
  // The end of the measurement phase: gives up a receiver whose device stayed
  // away or whose quiet spell lasted too long.
  void WatchReceiverLine();
  // Says the receiver lines' repeats counted so far: the station closes.
  void SayReceiverLineCounts() { receiverLines_.SayCounts(services_.log); }
  // The clock was stepped, or the station stood still (see StreamDecoder).
  void EndFileAtClockStep() { decoder_.EndFileAtClockStep(); }
  void RestartAfterStall() { decoder_.RestartAfterStall(); }

  // MeasurementControl: the time table's and the station's requests. A
  // time-table entry writes the operating state (see operating_state.h for
  // which writer wins); the overview's files are named with the clock
  // snapshot, taken before.
  void RequestStart() override { measurement_.RequestStart(); }
  void RequestStop() override { measurement_.RequestStop(); }
  void RequestOverview() override { overview_.Start(services_.operating.focusCode()); }
  void RequestMode(char mode) override { services_.operating.setMode(mode); }
  void RequestFocusCode(unsigned focusCode) override { services_.operating.setFocusCode(focusCode); }
  void RequestProgram(std::string_view name) override;
  // One tick of the restart timer: stop, warn, start.
  void RestartStep();
  // One tick of the first-answer timer: stops once the receiver answered,
  // and gives it up at the tick that follows kFirstAnswerTicks ticks without an answer.
  void WatchFirstAnswer();
  // Writes the samples held for the current file as a file of their own.
  void SettleHeldSamples();
  // A load put `loaded` in force: the live view and the light-curve sums
  // start afresh and the spectrogram buffer takes its size.
  void PutInForce(const LoadedProgram& loaded);
  // A load runs: no sample is stored and no measurement starts until it has
  // put its program in force, or the program before is in force again.
  void SuspendProgram() { programInForce_ = false; }
  // The live view's rings at start-up; every buffer at shutdown.
  void AllocateLiveView() { live_.Allocate(); }
  void ReleaseBuffers();

  // Queries
  bool isProgramInForce() const { return programInForce_; }
  bool isProgramLoaded() const override { return programInForce_; }
  // No load is asked for and none is running.
  bool isProgramLoaderIdle() const override { return loader_.isIdle(); }
  bool isOverviewRunning() const override { return overview_.isRunning(); }
  std::int32_t overviewRows() const { return overview_.rows(); }
  // The file's progress as the status shows it, renewed every five sweeps; empty before the first.
  const std::string& columnLine() const { return columnLine_; }
  // The loads that put a program in force: the channel list changes with each.
  std::uint32_t programLoadCount() const { return loader_.loadsFinished(); }
  MeasurementState measurementState() const override { return measurement_.state(); }
  bool isAcquiring() const { return measurement_.isAcquiring(); }
  bool isMeasurementHalted() const override { return measurement_.isHalted(); }
  std::uint32_t haltCount() const override { return measurement_.haltCount(); }
  const FrequencyProgram& program() const { return program_; }
  const CalibrationTable& calibration() const { return calibration_; }
  const MeasurementBuffers& buffers() const { return buffers_; }
  const LiveView& liveView() const { return live_; }
  int sampleDivisor() const { return decoder_.sampleDivisor(); }
  const AcquisitionCounts& counts() const { return counts_; }
  const TunerFacts& tunerFacts() const { return tuner_; }
  // The receiver: its port, whether it ever answered, what it reported.
  bool portOpen() const { return link_.portOpen(); }
  int openError() const { return link_.openError(); }
  std::string devicePath() const { return link_.devicePath(); }
  bool receiverAnswered() const { return link_.receiverResponded; }
  std::uint32_t lineLosses() const { return link_.lineLosses.load(std::memory_order_acquire); }
  float supplyVoltage() const { return decoder_.supplyVoltage(); }
  float loadPercent() const { return decoder_.loadPercent(); }
  std::uint64_t unreadableSampleGroups() const { return decoder_.unreadableSampleGroups(); }
  double lastSampleTime() const { return decoder_.lastSampleTime(); }
  // The port is open, the receiver has answered and is not in a quiet spell.
  bool isReceiverInContact() const;
  // What the receiver line says while the receiver's device is away or the
  // receiver sends no whole sweep ("Receiver silent for 12 s"); nothing
  // while neither is so.
  std::optional<std::string> receiverTrouble() const;


 private:
  // The stop and restart after data loss or a receiver reset, one step per tick.
  enum class Restart { Stop, Warn, Start };

  // MeasurementEvents, DecoderEvents
  bool programLoaded() const override { return programInForce_; }
  bool programLoadPending() const override { return !loader_.isIdle(); }
  void fileStarted() override;
  void measurementHalted() override { events_.controlsReleased(); }
  void promptReceived() override { loader_.ReceiverAcknowledged(); }
  void lineReceived(std::string_view line) override;
  void overviewLine(std::string_view, const OverviewStep& step) override { overview_.Step(step); }
  void receiverReset() override;
  void receiverFact(ReceiverFact fact) override;
  void sweepsComplete() override;
  void sweepStored() override;
  void fileProgress() override;
  void lightcurveRowDue() override;
  void fileComplete() override { writeHeldFile(); }
  void endOfTransmission() override;
  void restartNeeded() override;
  void receiverSilent() override;
  void loadMeasured(float percent) override;
  // ProgramHandover
  void loadStarting() override;
  void programLoaded(const LoadedProgram& loaded) override;
  void programKept() override;
  void powerOnStartDue() override { services_.timers.start(TimerId::PowerOnStart); }
  // SpectralOverviewEvents
  void overviewYield(unsigned percent) override;
  void overviewEnded() override;

  // Gives the receiver the sweep of the program in force.
  void Parameterise();
  void watchDeviceAbsence();
  void watchQuietSpell();
  // Says `text`, a host message the receiver's stream caused, through receiverLines_.
  void sayForReceiver(std::string_view text);
  // Hands the samples held since the last file over as a file of their own
  // and starts the next file at sample 0.
  void writeHeldFile();
  // The samples held since the last file, with what the file's header says of
  // them; none when the spectrogram buffer cannot hold such a file.
  std::optional<FileSamples> heldFile();
  void toSinks(auto handover, const auto&... values) {
    for (MeasurementSink* sink : services_.sinks) (sink->*handover)(values...);
  }
  void say(LogLevel level, std::string_view text) { services_.log.HostMessage(level, text); }
  const StationConfig& settings() const { return services_.settings.settings(); }

  AcquisitionServices services_;
  AcquisitionEvents& events_;
  FrequencyProgram program_;
  CalibrationTable calibration_;
  bool programInForce_ = false;
  MeasurementBuffers buffers_;
  LiveView live_;
  SerialLink link_;  // the serial thread
  ProgramLoader loader_;  // the loader's thread
  SpectralOverview overview_;
  MeasurementStateMachine measurement_;
  StreamDecoder decoder_;
  TunerFacts tuner_;
  AcquisitionCounts counts_;
  Restart restart_ = Restart::Stop;
  std::uint32_t gainSent_ = 100;  // the receiver's gain after its parameters
  int firstAnswerTicks_ = 0;
  std::string columnLine_;
  // Monotonic time the receiver's present quiet spell began; none while it sends.
  std::optional<std::chrono::milliseconds> quietSince_;
  ReceiverLines receiverLines_;  // what the receiver says, as the host log takes it
};
