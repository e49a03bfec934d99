#pragma once
// Drives a station's measurement sequence one pass at a time, as the main
// cycle would, without the rest of the cycle (no configuration read, no
// decoder pass).
#include "station/station.h"

// Start, until samples are stored; a program is taken to be in force for the start.
inline void StartMeasuring(Station& s) {
  const bool loaded = s.loader.programLoaded;
  s.loader.programLoaded = true;
  s.RequestStart();
  while (!s.isAcquiring()) s.measurement.Step();
  s.loader.programLoaded = loaded;
}

// Stop, until the receiver is off: samples held for the file wait for one
// more sample, which ends the file.
inline void HaltMeasuring(Station& s) {
  s.RequestStop();
  do {
    s.measurement.Step();
  } while (s.measurementState() != MeasurementState::Idle);
}
