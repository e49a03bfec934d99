#pragma once
// What automatic operation may do to the measurement, and the little it
// reads of it: acquisition answers it from its state machine, the operating
// state, its program loader and its spectral overview. Called on the station
// thread only.
#include <cstdint>
#include <string_view>

#include "config/measurement_state.h"

class MeasurementControl {
 public:
  virtual ~MeasurementControl() = default;

  virtual MeasurementState measurementState() const = 0;
  // The receiver is off: the last start has run its course and a stop ended it.
  virtual bool isMeasurementHalted() const = 0;
  // Counts the halts, so that one who stopped the measurement can tell whether it has ended since.
  virtual std::uint32_t haltCount() const = 0;
  virtual bool isOverviewRunning() const = 0;
  // No program load is asked for or running.
  virtual bool isProgramLoaderIdle() const = 0;
  // A frequency program is in force.
  virtual bool isProgramLoaded() const = 0;

  virtual void RequestMode(char mode) = 0;
  virtual void RequestFocusCode(unsigned focusCode) = 0;
  // Makes the named frequency program (in the working folder) the program and loads it.
  virtual void RequestProgram(std::string_view name) = 0;
  virtual void RequestStart() = 0;
  virtual void RequestStop() = 0;
  virtual void RequestOverview() = 0;
};
