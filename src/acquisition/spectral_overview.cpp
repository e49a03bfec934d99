/*
 * Start sends the commands and has the sinks begin a run, Step feeds it, and the last step,
 * WatchSilence or EndByReset finishes it through end(). The running_ flag guards all three, so a
 * run is ended once and late steps are ignored.
 */
#include "acquisition/spectral_overview.h"

#include <string_view>
#include <utility>

#include "base/format_text.h"
#include "receiver/receiver_commands.h"

namespace {

constexpr std::int32_t kRowsPerPercent = 132;  // 13200 steps of "L13200" are 100 %
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

SpectralOverview::SpectralOverview(SpectralOverviewServices services, SpectralOverviewEvents& events)
    : services_(std::move(services)), events_(events) {}

void SpectralOverview::Start(std::uint32_t focusCode) {
  services_.hostMessage(LogLevel::kInfo, "$HST:Start overview...");
  services_.hostMessage(LogLevel::kInfo, "$HST:Wait ~45sec please!");
  for (const std::string_view command : command::kOverview) services_.receiver.Send(command);
  running_ = true;
  rows_ = 0;
  lastMessage_ = services_.clock.dateTime();
  toSinks(&MeasurementSink::overviewStarted, focusCode);
}

void SpectralOverview::Step(const OverviewStep& step) {
  if (!running_) return;
  // Even an implausible step shows that the receiver is talking, so it restarts the silence wait
  // without counting as a row.
  lastMessage_ = services_.clock.dateTime();
  if (IsPlausibleStep(step)) {
    toSinks(&MeasurementSink::overviewStep, step);
    ++rows_;
    // pacing_ is not reset by Start: after a run of 13205 rows the next yield comes at row 6. The
    // percentage uses this run's rows alone, so row 1320 gives 10.
    if (pacing_++ % 10 == 0) events_.overviewYield(static_cast<unsigned>(rows_ / kRowsPerPercent));
  }
  if (IsLastStep(step)) end();
}

void SpectralOverview::WatchSilence() {
  if (!running_) return;
  const double now = services_.clock.dateTime();
  if (now < lastMessage_) lastMessage_ = now;  // the clock was set back: wait afresh
  // Date-times are in days, hence the conversion to seconds.
  if ((now - lastMessage_) * kSecondsPerDay < kSilenceSeconds) return;
  services_.hostMessage(LogLevel::kWarning,
                        FormatText("$HST:Overview ended without its last step (no receiver message for %.0f s)",
                                   kSilenceSeconds));
  end();
}

bool SpectralOverview::EndByReset() {
  if (!running_) return false;
  services_.hostMessage(LogLevel::kWarning,
                        FormatText("$HST:Overview ended by a receiver reset after %d steps", int(rows_)));
  end();
  return true;
}

void SpectralOverview::end() {
  services_.hostMessage(LogLevel::kInfo, "$HST:End spectral overview...");
  services_.hostMessage(LogLevel::kInfo, "$HST:Data in log-directory");
  // Cleared before the calls below, so a Start made from overviewEnded would keep its running_.
  running_ = false;
  toSinks(&MeasurementSink::overviewEnded);
  events_.overviewEnded();
}
