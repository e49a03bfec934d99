// The station's unattended operation: the automatic/manual switch and the
// three timers that press Start and Stop without the operator — restart
// after data loss or a receiver reset, the first start after power-on at the
// next full minute, and the watchdog that gives up on a silent receiver.
#include "station/station.h"
#include "base/format_text.h"

void Station::RadioButton1Click() {
  automaticOperation = true;
  scheduler.Resume();
  window.setEnabled(Widget::StartButton, false);
  window.setEnabled(Widget::StopButton, false);
  window.setEnabled(Widget::EEPROMButton, false);
  window.setEnabled(Widget::Overview, false);
  window.setEnabled(Widget::Label20, true);
  HostMessage("$HST:Switched to automatic");
}

void Station::RadioButton2Click() {
  automaticOperation = false;
  if (measurement.MainState >= 2) {
    window.setEnabled(Widget::StopButton, true);
  } else {
    window.setEnabled(Widget::StartButton, true);
    window.setEnabled(Widget::EEPROMButton, true);
    window.setEnabled(Widget::Overview, true);
  }
  window.setEnabled(Widget::Label20, false);
  HostMessage("$HST:Switched to manual");
}

void Station::Timer1Timer() {
  switch (autoRestartStep) {
    case 0:
      StopButtonClick();
      HostMessage("$HST:Auto stop due to data loss.");
      autoRestartStep = 1;
      break;
    case 1:
      HostMessage("$HST:Check RS232-connection!");
      autoRestartStep = 2;
      break;
    case 2:
      HostMessage("$HST:Attempting Auto-Start");
      StartButtonClick();
      window.setEnabled(Widget::Timer1, false);
      ClearDisplayRings();
      buffers.StartFile();
      buffers.channelPosition = 0;
      buffers.column = 0;
      autoRestartStep = 0;
      break;
    default:
      break;
  }
}

void Station::enablePowerOnStart() { window.setEnabled(Widget::Timer2, true); }

void Station::Timer2Timer() {
  switch (powerOnStartStep) {
    case 0:
      HostMessage("$HST:Auto start due to PON");
      powerOnStartStep = 1;
      break;
    case 1: {
      const unsigned second = clockSnapshot.second;
      window.setProgress(static_cast<int>(second));
      window.setCaption(Widget::Percent, FormatText("Timer =%3usec", 60 - second));
      if (second == 0) powerOnStartStep = 2;
      break;
    }
    case 2:
      StartButtonClick();
      window.setEnabled(Widget::Timer2, false);
      break;
    default:
      break;
  }
}

void Station::Timer3Timer() {
  window.appendMemo("Awaiting response from Mervane:" + std::to_string(responseWaitCount));
  const int count = responseWaitCount++;
  if (count > 5 && !link.receiverResponded) {
    window.setEnabled(Widget::Timer, false);
    window.setEnabled(Widget::Timer1, false);
    window.setEnabled(Widget::Timer3, false);
    link.ClosePort();
    loader.StopLoader();
    boxes.Show("Check Mervane power and serial connection", "Mervane is not responding", {},
               [this] { endAfterFault(); });
  }
  if (link.receiverResponded) window.setEnabled(Widget::Timer3, false);
}
