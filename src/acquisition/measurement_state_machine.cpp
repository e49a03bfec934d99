/*
 * Runs a measurement as a sequence of states, with Step doing one state's work per call and
 * choosing the next. A start passes through two Starting steps and NewFile into Measuring, while a
 * stop passes through Stopping and Waiting back to Idle. Enabled and Measuring have no exit of
 * their own: they last until a request overwrites the state. startCommandsPending_ links the two
 * paths, since a halt sets it and the next completed start clears it.
 */
#include "acquisition/measurement_state_machine.h"

#include <algorithm>
#include <cctype>

#include "base/format_text.h"
#include "receiver/receiver_commands.h"

void MeasurementStateMachine::Step() {
  switch (state_) {
    case MeasurementState::Idle:
      acquiring_ = false;
      log_.HostMessage(LogLevel::kInfo, "$HST:Measurement idle");
      receiver_.Send(command::kQuerySupply);
      receiver_.Send(command::kQueryU4);
      receiver_.Send(command::kQueryU6);
      announcePending_ = true;
      state_ = MeasurementState::Enabled;
      break;
    // Idle lasts one step, so its three queries go out once per return to idle and not on every
    // timer cycle.
    case MeasurementState::Enabled:
      if (announcePending_) {
        log_.HostMessage(LogLevel::kInfo, "$HST:Measurement enable");
        announcePending_ = false;
      }
      break;
    case MeasurementState::Starting:
      starting();
      break;
    case MeasurementState::NewFile:
      log_.HostMessage(LogLevel::kInfo, "$HST:Start new FITS-file");
      acquiring_ = true;
      // A flush still open from an earlier stop is dropped here, before the new file begins.
      flushRequested_ = false;
      events_.fileStarted();
      announcePending_ = true;
      state_ = MeasurementState::Measuring;
      break;
    case MeasurementState::Measuring:
      if (announcePending_) {
        log_.HostMessage(LogLevel::kInfo, "$HST:Continous measurement");
        announcePending_ = false;
      }
      break;
    case MeasurementState::Stopping:
      log_.HostMessage(LogLevel::kInfo, "$HST:Measurement stop");
      // A stop between the two start passes must not leave the next start
      // half-way: it begins again with the program check and the commands.
      startHalfDone_ = false;
      // Cleared before transfer is disabled, so that an end of transmission seen earlier cannot
      // end the new wait on its first pass.
      eotSeen_ = false;
      // Only samples of a measurement that was recording end in a file: a
      // stop while nothing was recorded leaves nothing to write.
      flushRequested_ = acquiring_;
      receiver_.Send(command::kDisableTransfer);
      waitElapsed_ = 0;
      announcePending_ = true;
      state_ = MeasurementState::Waiting;
      break;
    case MeasurementState::Waiting:
      waiting();
      break;
  }
}

void MeasurementStateMachine::starting() {
  if (!startHalfDone_) {
    if (!events_.programLoaded()) {
      // While a load is pending the state stays Starting, and each later step asks again.
      if (!events_.programLoadPending()) refuseStart();
      return;
    }
    if (startCommandsPending_) {
      const unsigned focus = operating_.focusCode() & 0xFFu;
      log_.HostMessage(LogLevel::kInfo, "$HST:Param. RCU due to START");
      receiver_.Send(FocusCommand(focus));
      log_.HostMessage(LogLevel::kInfo, FormatText("$HST:Actual focuscode %02u", focus));
      receiver_.Send(SweepLengthCommand(program_.channelsPerSweep));
      receiver_.Send(command::kReceiverOn);
    }
    startHalfDone_ = true;
    return;
  }
  log_.HostMessage(LogLevel::kInfo, "$HST:Enable data transfer");
  if (startCommandsPending_) {
    receiver_.Send(command::kEnableTransfer);
    // Cleared only in the second pass, because both passes test it. A start requested without a
    // halt in between finds it false and sends no commands.
    startCommandsPending_ = false;
  }
  startHalfDone_ = false;
  AnnounceMode(operating_.mode());
  state_ = MeasurementState::NewFile;
}

void MeasurementStateMachine::refuseStart() {
  log_.HostMessage(LogLevel::kError, "$HST:Start refused: no frequency program loaded");
  // The state is set before the event, so a request made from within the handler is not
  // overwritten. halt() keeps the same order.
  state_ = MeasurementState::Idle;
  events_.measurementHalted();
}

void MeasurementStateMachine::waiting() {
  waitElapsed_ = static_cast<std::uint16_t>(waitElapsed_ + StationConfig::kMainTimerInterval);
  if (announcePending_) {
    log_.HostMessage(LogLevel::kInfo, "$HST:Measurement wait...");
    announcePending_ = false;
  }
  // A program in force has at least one sweep per second; the guard keeps a
  // station without any program from dividing by zero.
  const int sweepPeriod = StationConfig::kHaltWaitBudget / std::max(1, program_.sweepsPerSecond);
  if (sweepPeriod < waitElapsed_ || eotSeen_) halt();
}

void MeasurementStateMachine::halt() {
  log_.HostMessage(LogLevel::kInfo, "$HST:Measurement halted");
  receiver_.Send(command::kReceiverOff);
  startCommandsPending_ = true;
  acquiring_ = false;
  ++haltCount_;
  state_ = MeasurementState::Idle;
  events_.measurementHalted();
}

void MeasurementStateMachine::AnnounceMode(char mode) {
  // The cast keeps a negative char from reaching toupper, where it would be undefined behaviour.
  switch (std::toupper(static_cast<unsigned char>(mode))) {
    case '0': log_.HostMessage(LogLevel::kInfo, "$HST:Measurement idle"); break;
    case '2': log_.HostMessage(LogLevel::kInfo, "$HST:Receiver calibration"); break;
    case '3': log_.HostMessage(LogLevel::kInfo, "$HST:Continuous measurement"); break;
    case '8': log_.HostMessage(LogLevel::kInfo, "$HST:Automatic overview"); break;
    default: log_.HostMessage(LogLevel::kWarning, FormatText("$HST:Unsupported mode: (%c)", mode)); break;
  }
}
