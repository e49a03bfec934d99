// The station's unattended operation: the automatic/manual switch and the
// three timers that press Start and Stop without the operator — restart
// after data loss, a receiver reset or a silent receiver, the first start
// after power-on at the next full minute, and the watchdogs that give up on
// a receiver that never answers, one that falls silent for good and a
// receiver device that is gone for good.
#include <cstring>

#include "station/station.h"
#include "base/format_text.h"

void Station::RequestAutomatic() {
  automaticOperation_ = true;
  scheduler_.Resume();
  shown_.controlsHeld = true;
  HostMessage("$HST:Switched to automatic");
  publishStatus();
}

void Station::RequestManual() {
  automaticOperation_ = false;
  releaseControls();
  HostMessage("$HST:Switched to manual");
  publishStatus();
}

void Station::AutoRestartStep() {
  switch (autoRestart_) {
    case AutoRestart::Stop:
      RequestStop();
      HostMessage("$HST:Auto stop due to data loss.");
      autoRestart_ = AutoRestart::Warn;
      break;
    case AutoRestart::Warn:
      HostMessage("$HST:Check RS232-connection!");
      autoRestart_ = AutoRestart::Start;
      break;
    case AutoRestart::Start:
      HostMessage("$HST:Attempting Auto-Start");
      RequestStart();
      timers_.stop(TimerId::AutoRestart);
      buffers_.ClearDisplayRings();
      buffers_.StartFile();
      buffers_.channelPosition = 0;
      buffers_.column = 0;
      autoRestart_ = AutoRestart::Stop;
      break;
  }
}

void Station::PowerOnStartStep() {
  switch (powerOnStart_) {
    case PowerOnStart::Announce:
      HostMessage("$HST:Auto start due to PON");
      powerOnStart_ = PowerOnStart::AwaitMinute;
      break;
    case PowerOnStart::AwaitMinute: {
      const unsigned second = clockSnapshot_.second;
      showProgress(static_cast<int>(second), FormatText("Timer =%3usec", 60 - second));
      if (second == 0) powerOnStart_ = PowerOnStart::Start;
      break;
    }
    case PowerOnStart::Start:
      // The time table's entry in force, taken up, decides instead.
      if (!(automaticOperation_ && scheduler_.hasTakenUpEntry())) RequestStart();
      timers_.stop(TimerId::PowerOnStart);
      break;
  }
}

void Station::WatchReceiver() {
  window_.appendMemo("Awaiting response from Mervane:" + std::to_string(responseWaitCount_));
  const int count = responseWaitCount_++;
  if (count > 5 && !link_.receiverResponded) {
    timers_.stop(TimerId::Main);
    timers_.stop(TimerId::AutoRestart);
    timers_.stop(TimerId::ReceiverWatchdog);
    link_.ClosePort();
    loader_.StopLoader();
    boxes_.Show("Check Mervane power and serial connection", "Mervane is not responding", {},
               [this] { endAfterFault(); });
  }
  if (link_.receiverResponded) timers_.stop(TimerId::ReceiverWatchdog);
}

void Station::WatchReceiverDevice() {
  const std::optional<std::chrono::steady_clock::time_point> awaySince = link_.deviceAwaySince();
  if (!awaySince || services_.steadyNow() - *awaySince < kDeviceAwayLimit) return;
  const int error = link_.reopenError();
  HostMessage(FormatText("$HST:Receiver device %s gone for %lld s (%s): the station ends", link_.devicePath().c_str(),
                         static_cast<long long>(kDeviceAwayLimit.count()),
                         error != 0 ? std::strerror(error) : "not reopened yet"));
  endAfterFault();
}

void Station::WatchReceiverSilence() {
  if (!decoder_.isReceiverSilent()) {
    silentSince_.reset();
    return;
  }
  // The decoder tells of the spell one report time after its last byte.
  if (!silentSince_) silentSince_ = clockSnapshot_.monotonic - StreamDecoder::kSilenceReport;
  if (clockSnapshot_.monotonic - *silentSince_ < kSilenceLimit) return;
  HostMessage(FormatText("$HST:No data from the receiver for %lld s: the station ends",
                         static_cast<long long>(kSilenceLimit.count())));
  endAfterFault();
}
