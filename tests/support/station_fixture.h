#pragma once
// A GoogleTest fixture around one TestStation: a fresh station in a temporary
// station folder, with a recording window, a manual clock and sleeps that do
// not wait. Tests drive the main timer by calling its handler tick by tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_station.h"

class StationFixture : public ::testing::Test {
 protected:
  static constexpr const char* kStationFile = TestStation::kStationFile;

  void writeStationFile(const std::string& text = kStationFile) { test_.writeStationFile(text); }

  // `service`: the service manager's end the station tells; none by default.
  Station& makeStation(ServiceNotifier* service = nullptr) { return test_.withService(service).build(); }

  // Reads the station file and opens the log as the start-up would, and
  // loads a program of 4 channels and 1 sweep per second (its spectrogram
  // buffer sized by the station file's [filetime]). The memo and the sleeps
  // are cleared of what the load did.
  void readyWithSmallProgram(Station&) {
    test_.startUp();
    ASSERT_TRUE(test_.load(ProgramText(4, 1)));
    window_.memo.clear();
    sleeps_.clear();
  }

  // The station makeStation() made.
  Station& station() { return test_.station(); }
  const Station& station() const { return test_.station(); }

  void ticks(int count) { test_.ticks(count); }
  void cycles(int count) { test_.cycles(count); }
  void receive(std::string_view bytes) { test_.receive(bytes); }

  // Drives a Start through the measurement sequence, one pass at a time as
  // the main cycle would, until samples are stored (a program must be in
  // force); the memo is cleared of what that logged.
  void startMeasuring() {
    ASSERT_TRUE(StartMeasuring(station())) << "no program in force";
    window_.memo.clear();
  }

  // Drives a Stop until the receiver is off: samples held for the file wait
  // for one more sample, which ends the file. The memo is cleared.
  void haltMeasuring() {
    HaltMeasuring(station());
    window_.memo.clear();
  }

  std::vector<std::string> hostMessages() const { return test_.hostMessages(); }

  TestStation test_;
  TempFolder& folder_ = test_.folder;
  RecordingWindow& window_ = test_.window;
  StationQueue& gui_ = test_.gui;
  IdleTimers& timers_ = test_.timers;
  ManualClock& clock_ = test_.clock;
  std::vector<std::chrono::milliseconds>& sleeps_ = test_.sleeps;
  std::atomic<std::int64_t>& steadyMilliseconds_ = test_.steadyMilliseconds;
};
