#pragma once
// The one way a test, benchmark or GUI test builds a whole Station.
//
// A TestStation owns a fresh station folder (made the working folder, with
// four existing output folders so no folder box interrupts), a recording
// window, a manual clock, timers that make no ticks, sleeps that are
// recorded and not waited, a steady clock moved by hand and, when asked for,
// the far end of a pseudo-terminal as the receiver. Each of the station's
// services can be swapped before build() (a main window and its Qt timers,
// the system clock, real sleeps). The station itself is built by build() and
// then driven through its public requests and worker passes only: the test
// runs the start-up steps, loads, ticks and decoder passes by hand, on the
// test's thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/measurement_drive.h"
#include "support/program_load.h"
#include "support/pty_peer.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/station_driver.h"

class TestStation {
 public:
  // The output folders every test station has; they exist in its folder.
  static constexpr const char* kOutputFolders = "[logpath]=log/\n[datapath]=data/\n[lcpath]=lc/\n[ovspath]=ovs/\n";
  // The station file of a test station: an instrument name and the output folders.
  static constexpr const char* kStationFile =
      "[instrument]=TESTSTATION\n"
      "[titlecomment]=UNIT\n"
      "[logpath]=log/\n"
      "[datapath]=data/\n"
      "[lcpath]=lc/\n"
      "[ovspath]=ovs/\n";
  // Where the manual clock starts.
  static constexpr LocalTime kStart{2026, 12, 13, 12, 0, 0, 0};

  TestStation() {
    for (const char* name : {"log", "data", "lc", "ovs"}) folder.makeFolder(name);
  }
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  // What to build the station with, in place of the parts of its own.
  TestStation& withWindow(StationWindow& w) {
    window_ = &w;
    return *this;
  }
  TestStation& withTimers(TimerDriver& driver) {
    timers_ = &driver;
    return *this;
  }
  TestStation& withClock(Clock& c) {
    clock_ = &c;
    return *this;
  }
  // What the station's sleeps do.
  enum class Sleeps {
    Recorded,  // kept in `sleeps`, not waited (the default)
    Skipped,   // neither kept nor waited: a long run keeps no record of them
    Waited,    // waited, for a station that runs against a real receiver
  };
  TestStation& withSleeps(Sleeps what) {
    sleeps_ = what;
    return *this;
  }
  TestStation& withPriority(std::function<std::string(unsigned)> apply) {
    applyPriority_ = std::move(apply);
    return *this;
  }
  // The service manager's end the station tells.
  TestStation& withService(ServiceNotifier* notifier) {
    service_ = notifier;
    return *this;
  }
  // A pseudo-terminal whose far end stands in for the receiver; stationFile() names it.
  TestStation& withReceiverPeer() {
    peer_.emplace();
    return *this;
  }

  // The station file: kStationFile, the receiver's port when there is a peer, then `lines`.
  std::string stationFile(const std::string& lines = "") const {
    std::string text = kStationFile;
    if (peer_) text += "[rxcomport]=" + peer_->devicePath() + "\n";
    return text + lines;
  }
  void writeStationFile(const std::string& text) const { folder.write("mervane.cfg", text); }

  // Builds the station from the services chosen; once.
  Station& build() {
    station_ = std::make_unique<Station>(StationServices{
        window_ != nullptr ? *window_ : window, gui, clock_ != nullptr ? *clock_ : clock,
        timers_ != nullptr ? *timers_ : timers,
        [this](std::chrono::milliseconds period) {
          if (sleeps_ == Sleeps::Waited) std::this_thread::sleep_for(period);
          if (sleeps_ == Sleeps::Recorded) sleeps.push_back(period);
        },
        applyPriority_,
        [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steadyMilliseconds.load())); },
        service_});
    return *station_;
  }
  // Writes stationFile(`lines`), builds the station and has it read the
  // file as at start-up: its display rings are allocated, nothing is sent.
  Station& buildReadingStationFile(const std::string& lines = "") {
    writeStationFile(stationFile(lines));
    StationDriver(build()).ReadStationConfig(true);
    return *station_;
  }
  bool isBuilt() const { return station_ != nullptr; }
  Station& station() { return *station_; }
  const Station& station() const { return *station_; }
  Station* operator->() { return station_.get(); }
  // Tears the station down (its threads end, the folder lock is given back).
  void destroy() { station_.reset(); }

  // The construction sequence's reads without its threads and waits: the
  // station file as at start-up, and the day's log opened.
  void startUp() {
    StationDriver(*station_).ReadStationConfig(true);
    StationDriver(*station_).OpenHostLog();
  }
  // Puts `programText` in force, written into the folder as `name`; true when it is.
  bool load(const std::string& programText, const std::string& name = "FRQ00001.CFG") {
    return LoadProgram(*station_, gui, folder, programText, name);
  }

  // Runs `count` main-timer ticks, moving the manual clock 60 ms before each.
  void ticks(int count) {
    for (int i = 0; i < count; ++i) {
      clock.advanceMilliseconds(60);
      station_->TimerFired(TimerId::Main);
    }
  }
  // One full cycle ends on phase 0 of the next: the state machine and decoder run once.
  void cycles(int count) { ticks(3 * count); }

  // Hands `bytes` to the decoder as the serial thread would: as much as the
  // receive ring takes, then a decoder pass, until all are through.
  void receive(std::string_view bytes) {
    do {
      bytes.remove_prefix(StationDriver(*station_).ReceiveBytes(bytes));
      StationDriver(*station_).DecodeReceiveRing();
    } while (!bytes.empty());
  }

  // The receiver's end of the pseudo-terminal; withReceiverPeer() must have been chosen.
  PtyPeer& peer() { return *peer_; }
  const PtyPeer& peer() const { return *peer_; }
  bool hasPeer() const { return peer_.has_value(); }

  // The recording window's host messages, without their time.
  std::vector<std::string> hostMessages() const { return window.memoTexts(); }

  TempFolder folder;  // first: the working folder while the station lives
  RecordingWindow window;
  StationQueue gui;
  ManualClock clock{kStart};
  IdleTimers timers;
  std::vector<std::chrono::milliseconds> sleeps;  // every sleep asked for, when they are recorded
  // The steady clock the station and its serial thread read; moved by hand.
  std::atomic<std::int64_t> steadyMilliseconds{0};

 private:
  std::optional<PtyPeer> peer_;
  StationWindow* window_ = nullptr;
  TimerDriver* timers_ = nullptr;
  Clock* clock_ = nullptr;
  Sleeps sleeps_ = Sleeps::Recorded;
  std::function<std::string(unsigned)> applyPriority_ = [](unsigned) { return std::string(); };
  ServiceNotifier* service_ = nullptr;
  std::unique_ptr<Station> station_;  // last: torn down before what it was given
};
