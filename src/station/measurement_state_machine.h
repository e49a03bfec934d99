#pragma once
// The measurement sequence: idle, enabled, starting, new file, measuring,
// stopping, waiting for the receiver's end of transmission.
//
// StepMeasurement advances at most one state per main-timer cycle (GUI
// thread). Everything else drives it only by writing MainState: Start sets 2,
// Stop sets 5. The decoder reads acquiring / flushRequested and sets eotSeen.
#include <cstdint>

class Station;

class MeasurementStateMachine {
 public:
  explicit MeasurementStateMachine(Station& station) : station_(station) {}

  void StepMeasurement();
  void AnnounceMode(char mode);

  int MainState = 0;                // 0 idle .. 6 waiting
  int startStep = 0;                // sub-step of state 2
  bool announcePending = false;     // the one-time message of states 1, 4, 6 is due
  bool startCommandsPending = true; // the next start sends FS/L/S1 and GE
  bool acquiring = false;           // the decoder stores samples
  bool flushRequested = false;      // the decoder closes the file with the next sample
  bool eotSeen = false;             // the receiver sent '&'
  std::uint16_t waitElapsed = 0;    // ms counted in state 6
  bool schedulerStopArmed = true;

 private:
  void starting();
  void waiting();
  void halt();

  Station& station_;
};
