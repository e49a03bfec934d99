/*
 * Turns calls from the main timer into receiver commands, host messages and button states. A start
 * takes two passes through starting(), then one through state 3, which begins the file; state 4
 * then rests until MainState is written from outside. A stop runs through 5 and 6 into halt(),
 * which returns to 0, and 0 moves on to 1, the other resting state. The step before a state with a
 * one-time message sets announcePending, so that the message does not repeat every cycle.
 */
#include "station/measurement_state_machine.h"

#include <algorithm>
#include <cctype>

#include "station/station.h"
#include "base/format_text.h"
#include "receiver/receiver_commands.h"

void MeasurementStateMachine::StepMeasurement() {
  Station& s = station_;
  if (s.clockSnapshot.second % 2 == 0) {
    s.window.setCaption(Widget::InfoLabel8, FormatText("Statemachine mainstate = %u/%u", unsigned(MainState), 6u));
    s.window.setCaption(Widget::InfoLabel13, FormatText("Measurement code = %c", s.config.mmode.load()));
  }
  switch (MainState) {
    case 0:
      acquiring = false;
      s.HostMessage("$HST:Measurement idle");
      s.link.Send(command::kQuerySupply);
      s.link.Send(command::kQueryU4);
      s.link.Send(command::kQueryU6);
      announcePending = true;
      MainState = 1;
      break;
    case 1:
      if (announcePending) {
        s.HostMessage("$HST:Measurement enable");
        announcePending = false;
      }
      break;
    case 2:
      starting();
      break;
    case 3:
      s.HostMessage("$HST:Start new FITS-file");
      s.buffers.StartFile();
      acquiring = true;
      // State 5 left this set at the last stop; still set, it would make the decoder close the new
      // file with its first sample.
      flushRequested = false;
      s.window.setEnabled(Widget::StopButton, true);
      announcePending = true;
      s.buffers.fileStartTime = s.clockSnapshot.dateTime();
      MainState = 4;
      break;
    case 4:
      if (announcePending) {
        s.HostMessage("$HST:Continous measurement");
        announcePending = false;
      }
      break;
    case 5:
      s.HostMessage("$HST:Measurement stop");
      // A stop between the two start passes must not leave the next start
      // half-way: it begins again with the program check and the commands.
      startStep = 0;
      // Cleared before the transfer is disabled, so an end of transmission seen earlier cannot end
      // the new wait on its first pass.
      eotSeen = false;
      flushRequested = true;
      s.link.Send(command::kDisableTransfer);
      waitElapsed = 0;
      announcePending = true;
      MainState = 6;
      break;
    case 6:
      waiting();
      break;
    default:
      break;
  }
}

void MeasurementStateMachine::starting() {
  Station& s = station_;
  s.window.setEnabled(Widget::EEPROMButton, false);
  s.window.setEnabled(Widget::StartButton, false);
  s.window.setEnabled(Widget::Overview, false);
  if (startStep == 0) {
    // Without a program startStep stays 0 and state 2 is tried again on the next cycle, with the
    // three buttons already disabled.
    if (!s.loader.programLoaded) return;
    if (startCommandsPending) {
      // Only the low byte is sent and logged: a focuscode of 261 gives 5.
      const unsigned focus = s.config.focuscode & 0xFFu;
      s.HostMessage("$HST:Param. RCU due to START");
      s.link.Send(FocusCommand(focus));
      s.HostMessage(FormatText("$HST:Actual focuscode %02u", focus));
      s.link.Send(SweepLengthCommand(s.program.channelsPerSweep));
      s.link.Send(command::kReceiverOn);
    }
    startStep = 1;
    // The transfer is enabled on the next pass, one timer cycle after the receiver was switched
    // on.
    return;
  }
  s.HostMessage("$HST:Enable data transfer");
  if (startCommandsPending) {
    s.link.Send(command::kEnableTransfer);
    startCommandsPending = false;
  }
  startStep = 0;
  AnnounceMode(s.config.mmode);
  MainState = 3;
}

void MeasurementStateMachine::waiting() {
  Station& s = station_;
  waitElapsed = static_cast<std::uint16_t>(waitElapsed + StationConfig::kMainTimerInterval);
  if (announcePending) {
    s.HostMessage("$HST:Measurement wait...");
    announcePending = false;
  }
  // A program in force has at least one sweep per second; the guard keeps a
  // station without any program from dividing by zero.
  const int sweepPeriod = StationConfig::kHaltWaitBudget / std::max(1, s.program.sweepsPerSecond.load());
  // The limit shrinks as the sweep rate grows: at 4 sweeps per second it is a quarter of the
  // budget. The end of transmission cuts the wait short.
  if (sweepPeriod < waitElapsed || eotSeen) halt();
}

void MeasurementStateMachine::halt() {
  Station& s = station_;
  s.HostMessage("$HST:Measurement halted");
  s.link.Send(command::kReceiverOff);
  // The receiver is now off, so the next start must send the parameters and both switch-on
  // commands again.
  startCommandsPending = true;
  acquiring = false;
  s.window.setEnabled(Widget::EEPROMButton, true);
  s.window.setEnabled(Widget::StartButton, true);
  s.window.setEnabled(Widget::Overview, true);
  s.window.setEnabled(Widget::StopButton, false);
  schedulerStopArmed = true;
  MainState = 0;
}

void MeasurementStateMachine::AnnounceMode(char mode) {
  // The cast keeps a negative char out of toupper, where it would be undefined.
  switch (std::toupper(static_cast<unsigned char>(mode))) {
    case '0': station_.HostMessage("$HST:Measurement idle"); break;
    case '2': station_.HostMessage("$HST:Receiver calibration"); break;
    case '3': station_.HostMessage("$HST:Continuous measurement"); break;
    case '8': station_.HostMessage("$HST:Automatic overview"); break;
    default: station_.HostMessage(FormatText("$HST:Unsupported mode: (%c)", mode)); break;
  }
}
