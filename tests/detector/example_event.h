#pragma once
// The event of the event list's example row, moved to `startMs` and given
// `type`: start 1.25 s before its peak and 6.75 s before its end, 45.000 to
// 420.500 MHz, drift -38.2 MHz/s, peak 9.1 sigma.
#include "detector/burst_event.h"
#include "detector/utc_time.h"

// 2027-01-04T12:03:04.250Z
inline const std::int64_t kExampleStartMs = EpochMsOfDate(2027, 1, 4) + (12 * 3600 + 3 * 60 + 4) * 1000LL + 250;

inline BurstEvent ExampleEvent(std::int64_t startMs = kExampleStartMs, BurstType type = BurstType::III) {
  BurstEvent e;
  e.startMs = startMs;
  e.peakMs = startMs + 1250;
  e.endMs = startMs + 6750;
  e.type = type;
  e.lowMHz = 45.0;
  e.highMHz = 420.5;
  e.driftMHzPerS = -38.2;
  e.peakSigma = 9.1;
  return e;
}
