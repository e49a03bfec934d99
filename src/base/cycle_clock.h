#pragma once
// The main cycle's clock: the snapshot of date and time that the work of a
// cycle (and of a request between cycles) is stamped with, and what happened
// to time since the cycle last started.
//
// Owns the snapshot, the snapshot of the previous cycle start, the stall
// watch and the new day that waits for the cycle's day phase. Input: the
// clock, read at each cycle's start (`startCycle`) and whenever a request
// needs the present time (`stamp`). Out: what `startCycle` returns (a stall,
// a step of the calendar clock) for the caller to act on, and a new date,
// kept until `takeNewDay`. The station's thread only; the parts that stamp
// their work hold a reference to the snapshot, which lives as long as this.
#include <chrono>
#include <optional>

#include "base/clock.h"

class CycleClock {
 public:
  // What happened to time between the previous cycle start and this one.
  struct Start {
    std::optional<std::chrono::milliseconds> stall;  // the cycle stood still this long
    ClockChange change;                              // a step of the calendar clock, a new date
  };

  explicit CycleClock(Clock& clock) : clock_(clock) {}
  CycleClock(const CycleClock&) = delete;
  CycleClock& operator=(const CycleClock&) = delete;

  // The snapshot in force; the host log takes it afresh when it opens.
  ClockSnapshot& snapshot() { return snapshot_; }
  const ClockSnapshot& snapshot() const { return snapshot_; }

  // Takes the snapshot without judging the time (a request, a box's expiry).
  void stamp() { TakeClockSnapshot(clock_, snapshot_); }
  // Takes the snapshot at a cycle's start and compares it with the previous
  // start; a new date is kept for `takeNewDay`. The first start reports nothing.
  Start startCycle();
  // Whether the date changed since the day phase last asked; asking clears it.
  bool takeNewDay();

 private:
  Clock& clock_;
  ClockSnapshot snapshot_;
  std::optional<ClockSnapshot> previous_;  // of the previous cycle start
  StallWatch stallWatch_;
  bool newDay_ = false;  // the date changed; the day phase has not taken it yet
};
