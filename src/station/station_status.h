#pragma once
// What the station is doing, as one snapshot: its state, program, counts,
// the next time-table entry, what it knows of the receiver and the disk, and
// the texts of its status lines. Built on the station's thread by
// Station::status(); a copy may go to any thread. The windows show nothing
// else: every caption and every enabled control follows from a snapshot.
#include <cstdint>
#include <string>

#include "config/measurement_state.h"

struct StationStatus {
  // Operation
  MeasurementState measurement = MeasurementState::Idle;
  bool acquiring = false;        // samples go into files
  bool automatic = false;        // the time table runs the station
  // Switching to automatic operation takes the operator's controls until the
  // measurement next starts a file or halts, or an overview ends.
  bool controlsHeld = false;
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

  // Texts as the windows show them, each set when its subject changes. An
  // empty text leaves the window's own first caption in place.
  std::string windowTitle;       // of the main window
  std::string applicationTitle;
  std::string clockLine;         // "Time: hh:mm:ss UTC"
  std::string dateText;
  std::string receiverLine;      // port and receiver state
  std::string nextEntryLine;     // "Next sched.: ..."; empty before the first pass of the time table
  int progress = 0;              // percent: receive load, program download, overview yield or power-on wait
  std::string progressText;      // what `progress` counts
  std::string programButtonText; // the program choice's caption; turns while a program downloads
  // The info panel
  std::string programLine;
  std::string calibrationLine;
  std::string channelsLine;
  std::string sweepsLine;
  std::string columnLine;
  std::string resolutionLine;
  std::string pixelTimeLine;
  std::string logFileLine;
  std::string lastFitsLine;      // the last FITS file written, or why not
  std::string focusLine;
  std::string modeLine;
  std::string stateLine;
  std::string freeSpaceLine;     // free space where that file went
  std::string logPath;
};

// The operator's controls a status allows.
struct StationControls {
  bool start = false;
  bool stop = false;
  bool programChoice = false;
  bool overview = false;
  bool automaticChoice = false;  // switching to automatic operation
  bool nextEntry = false;        // the time table's line is live
};

// The one rule for the operator's controls: nothing starts while a
// measurement or an overview runs or automatic operation holds the controls;
// Start needs a loaded program; Stop is there while a measurement runs.
StationControls AllowedControls(const StationStatus& status);
