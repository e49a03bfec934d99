#pragma once
// What the station knows of the PC clock that stamps every product: whether
// the kernel holds it synchronized to a time source, and how far off it may
// be. Read at the first tick and once a minute after; the host log hears of
// it at the first reading and whenever the clock becomes synchronized or
// stops being so.
//
// Owns the last reading and its pace. In: main-cycle ticks (the station's
// monotonic time), the reader (the kernel's ntp_adjtime in the station, a
// table of readings in tests). Out: a host message, at the warning level
// while the clock is not synchronized. One thread, the main cycle's.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/log_level.h"

struct ClockState {
  bool synchronized = false;
  double maxErrorSeconds = 0;        // the kernel's bound on the error
  double estimatedErrorSeconds = 0;  // its estimate of the error
  bool operator==(const ClockState&) const = default;
};

// The kernel's clock state (ntp_adjtime, read only); nothing when it cannot be asked.
std::optional<ClockState> ReadKernelClock();

// "16 s", "250 ms", "0.4 ms": an error bound as the host line and the page say it.
std::string ClockErrorText(double seconds);

// The host line for `state`, with its level.
LevelledText ClockStateLine(const ClockState& state);

class ClockWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Reader = std::function<std::optional<ClockState>()>;
  static constexpr std::chrono::seconds kPeriod{60};

  ClockWatch(Reader reader, HostReport report) : reader_(std::move(reader)), report_(std::move(report)) {}

  // Reads the clock at the first call and when kPeriod has passed since the
  // last reading; whether it read it now.
  bool tick(TimePoint now);
  // The last reading; nothing before the first or when the kernel cannot be asked.
  const std::optional<ClockState>& state() const { return state_; }

 private:
  const Reader reader_;
  const HostReport report_;
  std::optional<TimePoint> lastRead_;
  std::optional<ClockState> state_;
};
