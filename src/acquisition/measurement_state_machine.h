#pragma once
// The measurement sequence: idle, enabled, starting, new file, measuring,
// stopping, waiting for the receiver's end of transmission.
//
// Step advances at most one state per main-timer cycle (station thread). Others
// drive it only through its requests (RequestStart, RequestStop) and the
// decoder's reports (EndOfTransmission, FileWritten); it sends its receiver
// commands through a CommandSink and tells the station what changed through
// MeasurementEvents.
#include <cstdint>

#include "config/frequency_program.h"
#include "receiver/command_sink.h"
#include "log/host_log.h"
#include "config/operating_state.h"
#include "config/measurement_state.h"

class MeasurementEvents {
 public:
  virtual ~MeasurementEvents() = default;
  // A start waits until a frequency program is in force.
  virtual bool programLoaded() const = 0;
  // A program load is asked for or running: a start without a program waits for it.
  virtual bool programLoadPending() const = 0;
  // The next sample begins a new file.
  virtual void fileStarted() = 0;
  // The receiver is off again: the controls of an idle station are back.
  virtual void measurementHalted() = 0;
};

class MeasurementStateMachine {
 public:
  MeasurementStateMachine(CommandSink& receiver, HostLog& log, const OperatingState& operating,
                          const FrequencyProgram& program, MeasurementEvents& events)
      : receiver_(receiver), log_(log), operating_(operating), program_(program), events_(events) {}

  // One pass of the main-timer cycle.
  void Step();
  void RequestStart() { state_ = MeasurementState::Starting; }
  void RequestStop() { state_ = MeasurementState::Stopping; }
  // The receiver sent its end of transmission.
  void EndOfTransmission() { eotSeen_ = true; }
  // The file held when the stop came has been written.
  void FileWritten() { flushRequested_ = false; }
  // Logs the mode a measurement starts in.
  void AnnounceMode(char mode);

  MeasurementState state() const { return state_; }
  // Samples are stored into files.
  bool isAcquiring() const { return acquiring_; }
  // A stop came: the samples held end their file with the next one.
  bool isFlushRequested() const { return flushRequested_; }
  // Samples are stored, or the last ones of a stopped measurement are awaited.
  bool storesSamples() const { return acquiring_ || flushRequested_; }
  // The receiver is off: the last start has run its course and a stop ended it.
  bool isHalted() const { return startCommandsPending_; }
  // Counts the halts, so that one who stopped the measurement can tell whether it has ended since.
  std::uint32_t haltCount() const { return haltCount_; }

 private:
  void starting();
  // No program is in force and none is coming: back to idle.
  void refuseStart();
  void waiting();
  void halt();

  CommandSink& receiver_;
  HostLog& log_;
  const OperatingState& operating_;
  const FrequencyProgram& program_;
  MeasurementEvents& events_;

  MeasurementState state_ = MeasurementState::Idle;
  bool startHalfDone_ = false;        // the first of the two starting passes has run
  bool announcePending_ = false;      // the one-time message of states 1, 4, 6 is due
  bool startCommandsPending_ = true;  // the next start sends FS/L/S1 and GE
  bool acquiring_ = false;
  bool flushRequested_ = false;
  bool eotSeen_ = false;             // the receiver sent '&'
  std::uint16_t waitElapsed_ = 0;    // ms counted in state 6
  std::uint32_t haltCount_ = 0;
};
