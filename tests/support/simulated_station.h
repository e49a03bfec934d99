#pragma once
// A station left to run unattended on simulated time: a TestStation whose
// serial port is a real pseudo-terminal with the receiver simulator's
// protocol model at its far end, and no worker threads. Each tick moves the clock, lets the simulated receiver
// answer what the station sent, polls the port and runs the loader by hand
// (as their threads would), then runs one main-timer tick, and the restart
// timer's tick when its period has passed.
//
// The time table stops and starts a measurement each day around 08:00 and
// runs one across midnight; see kTimeTable.
#include <chrono>
#include <memory>
#include <string>

#include "rxsim/receiver_simulator.h"
#include "support/station_driver.h"
#include "support/test_station.h"

class SimulatedStation {
 public:
  // Three ticks make one scheduler pass: about one pass per second, so now
  // and then a second is seen by no pass at all.
  static constexpr int kTickMilliseconds = 340;

  static constexpr const char* kTimeTable =
      "Stops the measurement that crossed midnight:\n"
      "00:00:30,00,0\n"
      "Program change and start; start again with the same program; stop:\n"
      "08:00:00,01,3,frq00002.cfg\n"
      "08:05:00,02,3\n"
      "08:10:00,00,0\n"
      "Back to the first program, measuring across midnight:\n"
      "23:59:40,01,3,FRQ00001.CFG\n";

  // `receiver`: how the simulated receiver behaves (its faults, its scene); `tickMilliseconds`:
  // the time each tick moves the clock (the main timer's own 60 ms paces
  // the measurement sequence as it runs on a station); `firstProgram`: the
  // text of FRQ00001.CFG (four channels by default).
  SimulatedStation(StationWindow& window, LocalTime start, SimulatorSettings receiver = {},
                   int tickMilliseconds = kTickMilliseconds, const std::string& firstProgram = Program(2))
      : tickMilliseconds_(tickMilliseconds), receiver_(receiver) {
    test_.clock.set(start);
    test_.withWindow(window).withSleeps(TestStation::Sleeps::Skipped).withReceiverPeer();
    test_.writeStationFile("[rxcomport]=" + test_.peer().devicePath() +
                           "\n[frqfile]=FRQ00001.CFG\n[instrument]=WEEK\n[titlecomment]=SIM\n"
                           "[clocksource]=1\n[filetime]=60\n[fitsenable]=1\n[focuscode]=1\n" +
                           TestStation::kOutputFolders);
    test_.folder.write("FRQ00001.CFG", firstProgram);
    test_.folder.write("FRQ00002.CFG", Program(4));
    test_.folder.write("scheduler.cfg", kTimeTable);

    // The construction sequence without its threads and waits.
    Station& s = test_.build();
    test_.startUp();
    s.RequestAutomatic();
    portOpen_ = StationDriver(s).OpenReceiverPort();
    StationDriver(s).RequestProgramLoad();
  }

  bool ok() const { return test_.peer().ok() && portOpen_; }
  Station& station() { return test_.station(); }
  ManualClock& clock() { return test_.clock; }
  const TempFolder& folder() const { return test_.folder; }

  void tick() {
    test_.clock.advanceMilliseconds(tickMilliseconds_);
    seconds_ += tickMilliseconds_ / 1000.0;
    const std::string sent = test_.peer().readAvailable();
    sentToReceiver_ += sent;
    const std::string answer = receiver_.step(seconds_, sent);
    if (!answer.empty()) test_.peer().write(answer);
    Station& s = test_.station();
    for (int poll = 0; poll < 4; ++poll) StationDriver(s).PollReceiverPort();
    for (int step = 0; step < 4 && !s.isProgramLoaderIdle(); ++step) StationDriver(s).StepProgramLoader();
    test_.gui.drain();
    s.TimerFired(TimerId::Main);
    fireAutoRestartWhenDue();
  }

  // Seconds the ticks have moved the clock since the start.
  double secondsRun() const { return seconds_; }
  // Everything the station sent the receiver so far.
  const std::string& sentToReceiver() const { return sentToReceiver_; }

 private:
  void fireAutoRestartWhenDue() {
    if (!StationDriver(test_.station()).isTimerRunning(TimerId::AutoRestart)) {
      autoRestartElapsed_ = std::chrono::milliseconds(0);
      return;
    }
    autoRestartElapsed_ += std::chrono::milliseconds(tickMilliseconds_);
    if (autoRestartElapsed_ < TimerPeriod(TimerId::AutoRestart)) return;
    autoRestartElapsed_ = std::chrono::milliseconds(0);
    test_->TimerFired(TimerId::AutoRestart);
  }

  // Four channels; `sweeps` sweeps per second.
  static std::string Program(int sweeps) {
    return "[number_of_measurements_per_sweep]=4\n[number_of_sweeps_per_second]=" + std::to_string(sweeps) +
           "\n[external_lo]=0.0\n[on_line_testpoint_number]=1\n"
           "[0001]=45.000,0\n[0002]=100.000,0\n[0003]=200.000,0\n[0004]=400.000,0\n";
  }

  const int tickMilliseconds_;
  ReceiverSimulator receiver_;
  TestStation test_;
  double seconds_ = 0;  // since the simulated receiver was switched on
  bool portOpen_ = false;
  std::string sentToReceiver_;
  std::chrono::milliseconds autoRestartElapsed_{0};  // since the restart timer started or last ticked
};
