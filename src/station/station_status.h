#pragma once
// What the station is doing, as one snapshot: its state, program, counts,
// the next time-table entry, what it knows of the receiver and the disk, and
// the texts of its status lines. Built on the station's thread by
// Station::status(); a copy may go to any thread.
#include <cstdint>
#include <string>

#include "station/measurement_state_machine.h"

struct StationStatus {
  // Operation
  MeasurementState measurement = MeasurementState::Idle;
  bool acquiring = false;        // samples go into files
  bool automatic = false;        // the time table runs the station
  bool overviewRunning = false;
  char mode = '0';               // measurement code of the next or running measurement
  unsigned focusCode = 0;

  // The frequency program
  std::string programFile;       // as named in the station file or chosen
  bool programLoaded = false;    // false while a load runs
  int channelsPerSweep = 0;
  int sweepsPerSecond = 0;
  int testpointChannel = 0;      // sweep position shown in the light-curve window

  // Counts
  unsigned fitsFilesToday = 0;   // FITS files written since midnight (or the start)
  std::int32_t column = 0;       // sweep of the sample last stored, within its file
  std::int32_t columnsPerFile = 0;
  std::int32_t overviewRows = 0; // lines of the overview in progress or last run

  // The receiver
  bool portOpen = false;
  bool receiverResponded = false;  // it has said something since the start
  bool chargePumpTuner = false;
  float supplyVoltage = 0.0f;      // V, its last answer
  float loadPercent = 0.0f;        // receive ring, averaged
  std::uint32_t lineLosses = 0;    // hang-ups of the port since the start

  // Status lines, as the main window and info panel show them
  std::string clockLine;         // "Time: hh:mm:ss UTC"
  std::string dateText;
  std::string receiverLine;      // port and receiver state
  std::string nextEntryLine;     // "Next sched.: ..."; empty before the first pass of the time table
  std::string lastFitsLine;      // the last FITS file written, or why not
  std::string freeSpaceLine;     // free space where that file went
  std::string logPath;
};
