/*
 * Works out from one status value which controls the operator may use, keeping no state, so equal
 * snapshots give equal controls.
 */
#include "station/station_status.h"

StationControls AllowedControls(const StationStatus& status) {
  const bool measuring = status.measurement >= MeasurementState::Starting;
  // Both flags must be set to lock the operator out.
  const bool operatorHasControls = !(status.automatic && status.controlsHeld);
  StationControls controls;
  controls.programChoice = operatorHasControls && !measuring && !status.overviewRunning;
  controls.overview = controls.programChoice;
  controls.start = controls.programChoice && status.programLoaded;
  controls.stop = operatorHasControls && measuring;
  controls.automaticChoice = !status.overviewRunning;
  controls.nextEntry = status.automatic;
  return controls;
}
