// The spectral overview: one slow sweep of the whole band by the receiver,
// which reports frequency and detector voltage step by step; every plausible
// step becomes a line in two files while the main window shows the yield.
#include "base/format_text.h"
#include "receiver/receiver_commands.h"
#include "station/station.h"

namespace {

constexpr std::int32_t kRowsPerPercent = 132;  // 13200 steps of "L13200" are 100 %
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

void Station::RequestOverview() {
  HostMessage("$HST:Start overview...");
  HostMessage("$HST:Wait ~45sec please!");
  for (const std::string_view command : command::kOverview) link_.Send(command);
  overviewRunning_ = true;
  openOverviewFiles();
  publishStatus();
}

void Station::openOverviewFiles() {
  TakeClockSnapshot(clock_, clockSnapshot_);
  const bool folderMissing = FolderMissing(OutputFolder::Overview);
  const StationConfig& s = settings();
  const auto name = [&](std::string_view extension) {
    return OverviewFileName(s.ovspath.view(), s.instrument.view(), s.titlecomment.view(), clockSnapshot_,
                            operating_.focusCode(), extension);
  };
  for (const std::string& message : overviewFiles_.Open(name(".prn"), name(".csv"), OverviewHeader(s.agclevel))) {
    HostMessage(message);
  }
  overviewPaths_ = {std::filesystem::absolute(name(".prn")), std::filesystem::absolute(name(".csv"))};
  if (folderMissing) {
    HostMessage(FormatText("$HST:Spectral overview path missing: %s and %s written to the working folder",
                           name(".prn").c_str(), name(".csv").c_str()));
  }
  overviewRows_ = 0;
  lastOverviewMessage_ = clockSnapshot_.dateTime();
}

void Station::WriteOverviewLine(const OverviewStep& step) {
  lastOverviewMessage_ = clockSnapshot_.dateTime();
  if (!IsPlausibleStep(step)) return;
  overviewFiles_.WriteRow(OverviewRow(step));
  ++overviewRows_;
  if (overviewPacing_++ % 10 != 0) return;
  const auto yield = static_cast<unsigned>(overviewRows_ / kRowsPerPercent);
  showProgress(static_cast<int>(yield), FormatText("Yield =%4u%%", yield));
}

void Station::EndOverview() {
  HostMessage("$HST:End spectral overview...");
  HostMessage("$HST:Data in log-directory");
  overviewRunning_ = false;
  closeOverviewFiles();
  releaseControls();
  // The overview set the receiver's clock source and sweep for itself: the
  // next measurement needs the program's again, as after a program load.
  HostMessage("$HST:Parametrisation RCU");
  Parameterise();
}

void Station::closeOverviewFiles() {
  const bool written = overviewFiles_.prnOpen() || overviewFiles_.csvOpen();
  overviewFiles_.Close();
  if (written && overviewPaths_.size() == 2) {
    tellProductListeners(&ProductEvents::overviewFilesClosed, overviewPaths_[0], overviewPaths_[1]);
  }
  overviewPaths_.clear();
}

void Station::WatchOverview() {
  if (!overviewRunning_) return;
  const double now = clockSnapshot_.dateTime();
  if (now < lastOverviewMessage_) lastOverviewMessage_ = now;  // the clock was set back: wait afresh
  if ((now - lastOverviewMessage_) * kSecondsPerDay < kOverviewSilenceSeconds) return;
  HostMessage(FormatText("$HST:Overview ended without its last step (no receiver message for %.0f s)",
                         kOverviewSilenceSeconds));
  EndOverview();
}
