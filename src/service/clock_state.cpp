/*
 * Asks the kernel how well the PC clock is held and turns the answer into a host line.
 * ClockWatch::tick paces the readings, keeps the newest in state_, and compares its synchronized
 * flag with the previous one to decide whether a line is due.
 */
#include "service/clock_state.h"

#include <sys/timex.h>

#include "base/format_text.h"

std::optional<ClockState> ReadKernelClock() {
  timex reading{};  // modes 0: nothing is set
  const int result = ::ntp_adjtime(&reading);
  if (result < 0) return std::nullopt;
  ClockState state;
  // Either sign is enough to call the clock unsynchronized: the call's return value or the status
  // bit.
  state.synchronized = result != TIME_ERROR && (reading.status & STA_UNSYNC) == 0;
  state.maxErrorSeconds = static_cast<double>(reading.maxerror) * 1e-6;  // microseconds
  state.estimatedErrorSeconds = static_cast<double>(reading.esterror) * 1e-6;
  return state;
}

std::string ClockErrorText(double seconds) {
  if (seconds >= 1) return FormatText("%.0f s", seconds);
  if (seconds >= 0.01) return FormatText("%.0f ms", seconds * 1e3);
  return FormatText("%.1f ms", seconds * 1e3);
}

LevelledText ClockStateLine(const ClockState& state) {
  if (!state.synchronized) {
    return {LogLevel::kWarning, "$HST:PC clock not synchronized: time stamps may be off by up to " +
                                    ClockErrorText(state.maxErrorSeconds)};
  }
  return {LogLevel::kInfo, "$HST:PC clock synchronized: time stamps off by at most " +
                               ClockErrorText(state.maxErrorSeconds)};
}

bool ClockWatch::tick(TimePoint now) {
  if (lastRead_ && now - *lastRead_ < kPeriod) return false;
  // Set before the reading, so a failed one also waits a full kPeriod.
  lastRead_ = now;
  const std::optional<ClockState> before = state_;
  state_ = reader_();
  if (!state_) return true;
  if (!before || before->synchronized != state_->synchronized) {
    const LevelledText line = ClockStateLine(*state_);
    report_(line.level, line.text);
  }
  return true;
}
