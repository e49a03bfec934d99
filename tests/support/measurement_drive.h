#pragma once
// Drives a station's measurement sequence one pass at a time, as the main
// cycle would, without the rest of the cycle (no configuration read, no
// decoder pass).
#include "station/station.h"
#include "support/station_driver.h"

// Start, until samples are stored; a program must be in force, or the start
// is refused and this returns false.
inline bool StartMeasuring(Station& s) {
  s.RequestStart();
  for (int pass = 0; pass < 8 && !s.isAcquiring(); ++pass) StationDriver(s).StepMeasurement();
  return s.isAcquiring();
}

// Stop, until the receiver is off: samples held for the file wait for one
// more sample, which ends the file.
inline void HaltMeasuring(Station& s) {
  s.RequestStop();
  do {
    StationDriver(s).StepMeasurement();
  } while (s.measurementState() != MeasurementState::Idle);
}
