#pragma once
// A fresh station in a temporary station folder, with a recording window, a
// manual clock and sleeps that do not wait. Tests drive the main timer by
// calling its handler tick by tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/measurement_drive.h"
#include "support/program_load.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"

class StationFixture : public ::testing::Test {
 protected:
  // Four existing output folders, so no folder box interrupts the test.
  static constexpr const char* kStationFile =
      "[instrument]=TESTSTATION\n"
      "[titlecomment]=UNIT\n"
      "[logpath]=log/\n"
      "[datapath]=data/\n"
      "[lcpath]=lc/\n"
      "[ovspath]=ovs/\n";

  StationFixture() {
    for (const char* folder : {"log", "data", "lc", "ovs"}) folder_.makeFolder(folder);
  }

  void writeStationFile(const std::string& text = kStationFile) { folder_.write("mervane.cfg", text); }

  // `service`: the service manager's end the station tells; none by default.
  Station& makeStation(ServiceNotifier* service = nullptr) {
    station_ = std::make_unique<Station>(StationServices{
        window_, gui_, clock_, timers_, [this](std::chrono::milliseconds period) { sleeps_.push_back(period); },
        [](unsigned) { return std::string(); },
        [this] {
          return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steadyMilliseconds_.load()));
        },
        service});
    return *station_;
  }

  // Reads the station file and opens the log as the start-up would, and
  // loads a program of 4 channels and 1 sweep per second (its spectrogram
  // buffer sized by the station file's [filetime]). The memo and the sleeps
  // are cleared of what the load did.
  void readyWithSmallProgram(Station& s) {
    s.ReadStationConfig(true);
    s.OpenHostLog();
    ASSERT_TRUE(LoadProgram(s, gui_, folder_, ProgramText(4, 1)));
    window_.memo.clear();
    sleeps_.clear();
  }

  // Runs `count` main-timer ticks, moving the clock 60 ms before each.
  void ticks(int count) {
    for (int i = 0; i < count; ++i) {
      clock_.advanceMilliseconds(60);
      station_->TimerFired(TimerId::Main);
    }
  }

  // Drives a Start through the measurement sequence, one pass at a time as
  // the main cycle would, until samples are stored (a program must be in
  // force); the memo is cleared of what that logged.
  void startMeasuring() {
    ASSERT_TRUE(StartMeasuring(*station_)) << "no program in force";
    window_.memo.clear();
  }

  // Drives a Stop until the receiver is off: samples held for the file wait
  // for one more sample, which ends the file. The memo is cleared.
  void haltMeasuring() {
    HaltMeasuring(*station_);
    window_.memo.clear();
  }

  // One full cycle ends on phase 0 of the next: the state machine and
  // decoder run once.
  void cycles(int count) { ticks(3 * count); }

  // Hands `bytes` to the decoder as the serial thread would: as much as the
  // receive ring takes, then a decoder pass, until all are through.
  void receive(std::string_view bytes) {
    do {
      bytes.remove_prefix(station_->ReceiveBytes(bytes));
      station_->DecodeReceiveRing();
    } while (!bytes.empty());
  }

  std::vector<std::string> hostMessages() const { return window_.memoTexts(); }

  TempFolder folder_;
  RecordingWindow window_;
  GuiQueue gui_;
  IdleTimers timers_;
  ManualClock clock_{LocalTime{2026, 12, 13, 12, 0, 0, 0}};
  std::vector<std::chrono::milliseconds> sleeps_;
  // The steady clock the station and its serial thread read; moved by hand.
  std::atomic<std::int64_t> steadyMilliseconds_{0};
  std::unique_ptr<Station> station_;
};
