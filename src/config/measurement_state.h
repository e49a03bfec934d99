#pragma once
// The steps of the measurement sequence, as the station's status, the time
// table and the metrics name them.
#include <cstdint>

// The numbers are the ones the info panel shows ("Statemachine mainstate = n/6").
enum class MeasurementState : std::uint8_t {
  Idle = 0,       // idle: asks the receiver for its supply voltages
  Enabled = 1,    // enabled: ready for Start
  Starting = 2,   // starting: focus code, sweep length, receiver on, data transfer on
  NewFile = 3,    // new file: the next sample begins a file
  Measuring = 4,  // measuring
  Stopping = 5,   // stopping: data transfer off
  Waiting = 6,    // waiting for the end of transmission or one sweep period
};
