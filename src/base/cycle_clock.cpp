/*
 * Compares each cycle start with the one before; a new date stays flagged until taken, so later
 * starts cannot lose it.
 */
#include "base/cycle_clock.h"

#include <utility>

CycleClock::Start CycleClock::startCycle() {
  stamp();
  Start start;
  start.stall = stallWatch_.run(snapshot_.monotonic);
  if (previous_) {
    start.change = ClassifyClockChange(*previous_, snapshot_);
    if (start.change.newDay) newDay_ = true;
  }
  previous_ = snapshot_;
  return start;
}

bool CycleClock::takeNewDay() { return std::exchange(newDay_, false); }
