#pragma once
// Acquisition: everything between the receiver's line and a complete file's
// samples. It owns the serial link (and its polling thread), the stream
// decoder, the measurement state machine, the sweep buffer and light-curve
// accumulator, the live view the plot windows read, the program in
// force and its calibration table, the automatic restart after data loss or
// a receiver reset, and the three watches on the receiver: its first answer
// after start-up, its device, and a quiet spell that does not end.
//
// In: the main cycle's measurement phase (StepMeasurementPhase, then
// WatchReceiverLine), start and stop requests, the ticks of the restart timer
// (RestartStep) and of the first-answer timer (WatchFirstAnswer), and a
// loaded program as one value (PutInForce), withdrawn while the next load
// runs. Each runs with the station's clock snapshot already taken.
// Out: receiver commands through the serial link, host messages, and
// AcquisitionEvents: a complete file's samples and a closed light-curve row
// as values, overview steps, what the status shows, and a receiver that is
// gone for good, and which plots are due at each second of sweeps.
//
// Owned by the station; station thread only, except the serial link's own
// thread (which fills the receive ring) and the loader thread, which sends
// its commands through receiverCommands().
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
#include "config/operating_state.h"
#include "recording/recorder.h"
#include "base/station_timers.h"
#include "acquisition/stream_decoder.h"

// Why the receiver is given up: each ends the station with exit status 1, so
// that a service manager starts it again.
enum class ReceiverLoss {
  NoFirstAnswer,  // silent from start-up through the first-answer watch: the operator is told first
  DeviceAway,     // its device stayed away for Acquisition::kDeviceAwayLimit
  EndlessQuiet,   // a quiet spell lasted Acquisition::kQuietLimit
};

// What the receiver said about itself that the program loader needs.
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

// What acquisition tells the station, on the station thread.
class AcquisitionEvents {
 public:
  virtual ~AcquisitionEvents() = default;
  // A program load is asked for or running: a start without a program waits for it.
  virtual bool programLoadPending() const = 0;

  // A file is complete with FITS files enabled: its samples, or none when the
  // spectrogram buffer could not hold them.
  virtual void fileComplete(const std::optional<FileSamples>& file) = 0;
  virtual void lightcurveRowClosed(const LightcurveRowDue& row) = 0;
  // A step of the spectral overview, as the receiver sent it.
  virtual void overviewStep(const OverviewStep& step) = 0;
  // The receiver reset itself. True when that ended an overview in progress:
  // the measurement is then left as it was.
  virtual bool receiverResetEndsOverview() = 0;
  // Whether the receiver's text lines go to the host log (not during a
  // spectral overview, whose lines go to its files).
  virtual bool logsReceiverLines() const = 0;
  // The receiver's state line changed (its greeting).
  virtual void receiverStateText(std::string_view text) = 0;
  // The receiver told what tuner it has.
  virtual void tunerFactsChanged(const TunerFacts& facts) = 0;
  // The receiver acknowledged a command (its prompt).
  virtual void receiverAcknowledged() = 0;
  // A second's worth of sweeps is stored: the plots `due` are to be redrawn.
  virtual void secondOfSweeps(const PlotsDue& due) = 0;
  // The next sample begins a file, or the receiver is off again: the
  // operator's controls follow the rule again.
  virtual void fileStarted() = 0;
  virtual void measurementHalted() = 0;
  // Five more sweeps of the file are stored.
  virtual void columnProgress(std::int32_t column, std::int32_t columnsPerFile) = 0;
  // The load of the receive ring, averaged, in percent.
  virtual void loadMeasured(float percent) = 0;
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
  StationTimers& timers;  // the restart and first-answer timers are acquisition's to run
  SerialLink::Sleep sleep;  // the link's pause before it closes the port
  // The steady clock that times a vanished device; read by the serial thread too.
  SerialLink::SteadyNow steadyNow;
};

class Acquisition : private MeasurementEvents, private DecoderEvents {
 public:
  // A receiver device that stays away this long is given up.
  static constexpr std::chrono::seconds kDeviceAwayLimit{120};
  // A receiver that stays quiet this long after it went quiet during a
  // measurement (a restart did not bring it back) is given up.
  static constexpr std::chrono::seconds kQuietLimit{120};
  // Ticks of the first-answer watch before a receiver that never answered is given up.
  static constexpr int kFirstAnswerTicks = 6;

  Acquisition(AcquisitionServices services, AcquisitionEvents& events);

  // The link: the port the station file names, its polling thread, and the
  // end (sends "S0", closes the port, ends the thread).
  bool OpenPort(std::string_view portName) { return link_.OpenPort(portName); }
  void StartLink() { link_.start(); }
  void ClosePort() { link_.ClosePort(); }
  // Ends the link's thread of a station torn down without its close sequence.
  void StopLinkThread();
  // One pass of the serial thread, for a host that runs it itself.
  void PollPort() { link_.PollPort(); }
  // Bytes from the receiver, stored as the serial thread stores them; returns how many the ring took.
  std::size_t ReceiveBytes(std::span<const std::uint8_t> bytes);
  void Send(std::string_view command) { link_.Send(command); }
  // The station file's gain: sent when it differs from the one sent last.
  void ApplyGain(std::uint32_t agclevel);
  // Gives the receiver the sweep of the program in force.
  void Parameterise();

  // The main cycle's measurement phase: one state-machine pass, then a decoder pass.
  void StepMeasurementPhase();
  void StepMeasurement() { measurement_.Step(); }
  void DecodeReceiveRing();
  // The end of the measurement phase: gives up a receiver whose device stayed
  // away or whose quiet spell lasted too long.
  void WatchReceiverLine();
  // The clock was stepped, or the station stood still (see StreamDecoder).
  void EndFileAtClockStep() { decoder_.EndFileAtClockStep(); }
  void RestartAfterStall() { decoder_.RestartAfterStall(); }

  void RequestStart() { measurement_.RequestStart(); }
  void RequestStop() { measurement_.RequestStop(); }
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
  // put its program in force, or the program before is resumed.
  void SuspendProgram() { programInForce_ = false; }
  void ResumeProgram() { programInForce_ = true; }
  // The live view's rings at start-up; every buffer at shutdown.
  void AllocateLiveView() { live_.Allocate(); }
  void ReleaseBuffers();

  // Queries
  bool isProgramInForce() const { return programInForce_; }
  MeasurementState measurementState() const { return measurement_.state(); }
  bool isAcquiring() const { return measurement_.isAcquiring(); }
  bool isHalted() const { return measurement_.isHalted(); }
  std::uint32_t haltCount() const { return measurement_.haltCount(); }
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

  // The one way commands reach the receiver; any thread (the loader's too).
  CommandSink& receiverCommands() { return link_; }

 private:
  // The stop and restart after data loss or a receiver reset, one step per tick.
  enum class Restart { Stop, Warn, Start };

  // MeasurementEvents, DecoderEvents
  bool programLoaded() const override { return programInForce_; }
  bool programLoadPending() const override { return events_.programLoadPending(); }
  void measurementStarting() override {}  // the controls follow the measurement state
  void fileStarted() override;
  void measurementHalted() override { events_.measurementHalted(); }
  void promptReceived() override { events_.receiverAcknowledged(); }
  void lineReceived(std::string_view line) override;
  void overviewLine(std::string_view, const OverviewStep& step) override { events_.overviewStep(step); }
  void receiverReset() override;
  void receiverFact(ReceiverFact fact) override;
  void sweepsComplete() override;
  void fileProgress() override { events_.columnProgress(buffers_.column, buffers_.columnsPerFile); }
  void lightcurveRowDue() override;
  void fileComplete() override { writeHeldFile(); }
  void endOfTransmission() override;
  void restartNeeded() override;
  void receiverSilent() override;
  void loadMeasured(float percent) override { events_.loadMeasured(percent); }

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
  MeasurementStateMachine measurement_;
  StreamDecoder decoder_;
  TunerFacts tuner_;
  AcquisitionCounts counts_;
  Restart restart_ = Restart::Stop;
  std::uint32_t gainSent_ = 100;  // the receiver's gain after its parameters
  int firstAnswerTicks_ = 0;
  // Monotonic time the receiver's present quiet spell began; none while it sends.
  std::optional<std::chrono::milliseconds> quietSince_;
  ReceiverLines receiverLines_;  // what the receiver says, as the host log takes it
};
