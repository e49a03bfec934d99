#pragma once
// Drains the receive ring once per main-timer cycle (station thread) and acts on
// every byte: text lines are reported and interpreted, samples are stored in
// the measurement buffers and the live view, and what follows from them (a file complete, a
// light-curve row due, a second of sweeps for the plots) is reported through
// DecoderEvents.
//
// It also watches the stream over time, on the pass's date-time: a file never
// spans a pause of the samples (the held samples become their own file and
// the next sample starts a new one at the same sweep position); a line lost
// and back during a measurement ends the file and restarts the measurement,
// since samples were lost and the sweep alignment is unknown; a receiver that
// sends no whole sweep for kSilenceReport during a measurement (nothing at
// all, or a trickle of bytes) is reported and the measurement restarted once,
// and its quiet spell lasts, across that restart, until it sends a whole
// sweep again. A start made while it was quiet stores nothing: once it talks
// again the measurement starts afresh once more.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/frequency_program.h"
#include "config/settings_snapshot.h"
#include "config/operating_state.h"
#include "products/overview_files.h"
#include "receiver/receive_ring.h"
#include "receiver/sample_groups.h"
#include "log/host_log.h"
#include "acquisition/live_view.h"
#include "acquisition/measurement_buffers.h"
#include "acquisition/measurement_state_machine.h"

// What a receiver line says about the receiver itself.
enum class ReceiverFact {
  ChargePumpTuner,  // a CD1316LV/IV tuner: samples are not divided
  Connected,        // the receiver's greeting
  OldFirmware,      // firmware V1.8, whose tuner works with another intermediate frequency
};

class DecoderEvents {
 public:
  virtual ~DecoderEvents() = default;
  // Samples are placed only while a program is in force.
  virtual bool programLoaded() const = 0;
  // The receiver acknowledged a command (its prompt).
  virtual void promptReceived() = 0;
  // A whole text line, as received.
  virtual void lineReceived(std::string_view line) = 0;
  // A "$CRX:" line other than the supply voltage: a step of the spectral overview.
  virtual void overviewLine(std::string_view line, const OverviewStep& step) = 0;
  // The receiver's start banner: it was reset.
  virtual void receiverReset() = 0;
  virtual void receiverFact(ReceiverFact fact) = 0;
  // A second's worth of sweeps has been stored since the last report.
  virtual void sweepsComplete() = 0;
  // Five more sweeps of the file are stored.
  virtual void fileProgress() = 0;
  // The last sample of a sweep is stored.
  virtual void sweepStored() = 0;
  // A sweep ended with the light-curve accumulator at its count: a row is due
  // (the sums are cleared after).
  virtual void lightcurveRowDue() = 0;
  // The samples held form a file; the next one starts at sample 0.
  virtual void fileComplete() = 0;
  virtual void endOfTransmission() = 0;
  // Samples went missing mid-measurement (the line was down, or a sample
  // beyond the converter's range shows lost bytes): the measurement must stop
  // and start afresh.
  virtual void restartNeeded() = 0;
  // No whole sweep came from the receiver for kSilenceReport during a
  // measurement (the file is closed): the receiver is to be given its
  // parameters again and the measurement restarted. Said once per quiet spell.
  virtual void receiverSilent() = 0;
  // The load of the receive ring, averaged, in percent.
  virtual void loadMeasured(float percent) = 0;
};

// What the serial link reports for one pass.
struct LinkFacts {
  std::uint32_t lineLosses = 0;      // hang-ups so far
  std::optional<int> lineReturn;     // ring position at which the line came back, if it did
};

class StreamDecoder {
 public:
  static constexpr int kMessageCapacity = 800;
  static constexpr double kSecondInDays = 1.0 / 86400.0;
  // Unreadable sample groups and realignments are reported at most this often.
  static constexpr double kInvalidReportIntervalDays = 60 * kSecondInDays;
  // Longer than this without a sample during acquisition, the file ends.
  static constexpr double kSampleGapDays = 2 * kSecondInDays;
  // Longer than this without a whole sweep during a measurement is reported.
  static constexpr std::chrono::seconds kSilenceReport{10};
  static constexpr double kSilenceReportDays = kSilenceReport.count() * kSecondInDays;

  StreamDecoder(ReceiveRing& ring, const FrequencyProgram& sweep, MeasurementBuffers& buffers, LiveView& live,
                const MeasurementStateMachine& measurement, const SettingsSnapshot& settings,
                const OperatingState& operating, HostLog& log, DecoderEvents& events)
      : ring_(ring),
        sweep_(sweep),
        buffers_(buffers),
        live_(live),
        measurement_(measurement),
        settings_(settings),
        operating_(operating),
        log_(log),
        events_(events) {}

  // One pass at `passTime` (days since 1899-12-30 plus fraction).
  void DecodeReceiveRing(double passTime, const LinkFacts& link);

  // The calendar clock was stepped: the samples held end their file, and the
  // next file, stamped in the new time, goes on at the same sweep position.
  void EndFileAtClockStep();
  // The station stood still: samples waiting in the ring arrived at times
  // nobody knows. The file ends and the measurement starts afresh, as after
  // a line loss.
  void RestartAfterStall();

  int sampleDivisor() const { return sampleDivisor_; }
  float supplyVoltage() const { return supplyVoltage_; }  // V, from the U2 answer
  float loadPercent() const { return loadPercent_; }
  // Sample groups that were not hexadecimal (stored as 0), since the start.
  std::uint64_t unreadableSampleGroups() const { return unreadableGroupsTotal_; }
  // Date-time of the pass that stored the last sample; 0 before the first.
  double lastSampleTime() const { return lastSampleTime_; }
  // No whole sweep came from the receiver for kSilenceReport during a
  // measurement (and was reported), nor since: true until it sends a whole
  // sweep again, whatever the measurement does meanwhile.
  bool isInQuietSpell() const { return silenceReported_; }

 private:
  enum class State : std::uint8_t { Prompt, LineStart, LineText, LineEnd, SampleStart, SampleDigits, EndOfTransmission };

  void classify(std::uint8_t byte);
  void act(std::uint8_t byte);
  void processLine(std::string_view line);
  void takeGroups(const SampleGroupBatch& groups);
  void storeSample(std::uint32_t value);
  void accumulateLightcurve(std::uint32_t value);
  void completeFile() { events_.fileComplete(); }
  void showLoad(int fill);
  void reportInvalidGroups();
  void followMeasurement();
  void reportLineLosses(std::uint32_t losses);
  void endFileAtGap();
  void reportSilence(bool bytesArrived);
  // Counts sample groups into sweeps, whether they are stored or not.
  void countSweep(std::size_t groups);
  void endQuietSpellAtWholeSweep();
  void lineBack();
  void restartSampleStream(LogLevel level, std::string_view why);
  // Ends the file and stores no sample until the measurement starts afresh;
  // true when a running measurement must be restarted for that.
  bool holdSamplesUntilRestart();
  void endFileInStep();

  ReceiveRing& ring_;
  const FrequencyProgram& sweep_;
  MeasurementBuffers& buffers_;
  LiveView& live_;
  const MeasurementStateMachine& measurement_;
  const SettingsSnapshot& settings_;
  const OperatingState& operating_;
  HostLog& log_;
  DecoderEvents& events_;

  State state_ = State::Prompt;
  std::array<char, kMessageCapacity> messageText_{};
  std::int32_t messageLength_ = 0;
  SampleGroupReader sampleGroups_;  // the digits after STX, grouped into samples
  std::int32_t sampleDivisor_ = 4;
  float supplyVoltage_ = 0.0f;
  std::int32_t loadPassCounter_ = 0;
  float loadPercent_ = 0.0f;
  std::uint32_t invalidSampleGroups_ = 0;   // stored as 0 since the last report
  std::uint64_t unreadableGroupsTotal_ = 0;  // stored as 0 since the start
  std::uint32_t realignmentsReported_ = 0;  // of sampleGroups_, at the last report
  std::optional<double> lastInvalidReport_;  // date-time of the last report
  double passTime_ = 0.0;         // date-time of the pass in progress
  double lastSampleTime_ = 0.0;   // date-time of the pass that stored the last sample
  double lastSweepTime_ = 0.0;       // of the last pass that received a whole sweep, or of a start outside a quiet spell
  std::int64_t groupsInSweep_ = 0;   // sample groups received since the last sweep's worth
  double sweepBegan_ = 0.0;          // date-time of the pass that received the first of them
  bool sweepThisPass_ = false;       // the pass in progress received a whole sweep
  bool silenceReported_ = false;     // since the last whole sweep
  bool restartedInSilence_ = false;  // the measurement started afresh while the receiver was quiet
  bool talkedInSpell_ = false;       // the receiver sent bytes after such a start: it started afresh once more
  bool wasAcquiring_ = false;     // at the previous pass
  bool alignmentLost_ = false;    // samples are out of step (line back, silence): none is stored until a restart
  std::uint32_t lineLossesSeen_ = 0;
  bool lineOpen_ = false;  // a text line is being collected
};
