#pragma once
// A station left to run unattended on simulated time: the real Station in a
// temporary station folder, its serial port a real pseudo-terminal whose far
// end is the receiver simulator's protocol model, a manual clock, and no
// worker threads. Each tick moves the clock, lets the simulated receiver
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
#include "station/station.h"
#include "support/idle_timers.h"
#include "support/pty_peer.h"
#include "support/temp_folder.h"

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

  // `receiver`: how the simulated receiver behaves (its faults); `tickMilliseconds`:
  // the time each tick moves the clock (the main timer's own 60 ms paces
  // the measurement sequence as it runs on a station).
  SimulatedStation(StationWindow& window, LocalTime start, SimulatorSettings receiver = {},
                   int tickMilliseconds = kTickMilliseconds)
      : tickMilliseconds_(tickMilliseconds), receiver_(receiver), clock_(start) {
    for (const char* name : {"log", "data", "lc", "ovs"}) folder_.makeFolder(name);
    folder_.write("mervane.cfg", "[rxcomport]=" + peer_.devicePath() +
                                     "\n[frqfile]=FRQ00001.CFG\n[instrument]=WEEK\n[titlecomment]=SIM\n"
                                     "[clocksource]=1\n[filetime]=60\n[fitsenable]=1\n[focuscode]=1\n"
                                     "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n");
    folder_.write("FRQ00001.CFG", Program(2));
    folder_.write("FRQ00002.CFG", Program(4));
    folder_.write("scheduler.cfg", kTimeTable);

    station_ = std::make_unique<Station>(StationServices{
        window, gui_, clock_, timers_, [](std::chrono::milliseconds) {}, [](unsigned) { return std::string(); }});
    // The construction sequence without its threads and waits.
    Station& s = *station_;
    s.ReadStationConfig(true);
    s.OpenHostLog();
    s.RequestAutomatic();
    portOpen_ = s.OpenReceiverPort();
    s.RequestProgramLoad();
  }

  bool ok() const { return peer_.ok() && portOpen_; }
  Station& station() { return *station_; }
  ManualClock& clock() { return clock_; }
  const TempFolder& folder() const { return folder_; }

  void tick() {
    clock_.advanceMilliseconds(tickMilliseconds_);
    seconds_ += tickMilliseconds_ / 1000.0;
    const std::string sent = peer_.readAvailable();
    sentToReceiver_ += sent;
    const std::string answer = receiver_.step(seconds_, sent);
    if (!answer.empty()) peer_.write(answer);
    Station& s = *station_;
    for (int poll = 0; poll < 4; ++poll) s.PollReceiverPort();
    for (int step = 0; step < 4 && !s.isProgramLoaderIdle(); ++step) s.StepProgramLoader();
    gui_.drain();
    s.TimerFired(TimerId::Main);
    fireAutoRestartWhenDue();
  }

  // Seconds the ticks have moved the clock since the start.
  double secondsRun() const { return seconds_; }
  // Everything the station sent the receiver so far.
  const std::string& sentToReceiver() const { return sentToReceiver_; }

 private:
  void fireAutoRestartWhenDue() {
    if (!station_->isTimerRunning(TimerId::AutoRestart)) {
      autoRestartElapsed_ = std::chrono::milliseconds(0);
      return;
    }
    autoRestartElapsed_ += std::chrono::milliseconds(tickMilliseconds_);
    if (autoRestartElapsed_ < TimerPeriod(TimerId::AutoRestart)) return;
    autoRestartElapsed_ = std::chrono::milliseconds(0);
    station_->TimerFired(TimerId::AutoRestart);
  }

  // Four channels; `sweeps` sweeps per second.
  static std::string Program(int sweeps) {
    return "[number_of_measurements_per_sweep]=4\n[number_of_sweeps_per_second]=" + std::to_string(sweeps) +
           "\n[external_lo]=0.0\n[on_line_testpoint_number]=1\n"
           "[0001]=45.000,0\n[0002]=100.000,0\n[0003]=200.000,0\n[0004]=400.000,0\n";
  }

  const int tickMilliseconds_;
  TempFolder folder_;
  PtyPeer peer_;
  ReceiverSimulator receiver_;
  ManualClock clock_;
  GuiQueue gui_;
  IdleTimers timers_;
  std::unique_ptr<Station> station_;
  double seconds_ = 0;  // since the simulated receiver was switched on
  bool portOpen_ = false;
  std::string sentToReceiver_;
  std::chrono::milliseconds autoRestartElapsed_{0};  // since the restart timer started or last ticked
};
