#pragma once
// Runs a station's workers and single turns by hand, on the test's (the
// station's) thread, in place of their threads and timers: the serial thread's
// pass, bytes as that thread stores them, the loader's pass, the turns of the
// main cycle, the start-up steps. For tests and benchmarks only; the programs
// drive a station through its requests and timer events alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "station/station.h"

class StationDriver {
 public:
  explicit StationDriver(Station& station) : s_(station) {}

  // Opens the serial port the station file names ([rxcomport]).
  bool OpenReceiverPort() { return s_.OpenReceiverPort(); }
  // One pass of the serial thread: what the port holds goes to the receive ring.
  void PollReceiverPort() { s_.acquisition_.PollPort(); }
  // Bytes from the receiver, stored as the serial thread stores them;
  // returns how many the receive ring took.
  std::size_t ReceiveBytes(std::span<const std::uint8_t> bytes) { return s_.acquisition_.ReceiveBytes(bytes); }
  std::size_t ReceiveBytes(std::string_view bytes) {
    return ReceiveBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // One pass of the program loader's thread.
  void StepProgramLoader() { s_.acquisition_.StepProgramLoader(); }
  // Loads the program of the operating state (again), as the first main-cycle tick does.
  void RequestProgramLoad() { s_.acquisition_.RequestProgramLoad(); }
  // Opens the day's host log (a step of the construction sequence).
  void OpenHostLog() { s_.hostLog_.OpenHostLog(); }
  // Draws the quick-look pictures still queued and ends their thread.
  void FinishPictures() { s_.quicklook_.finish(); }
  // Reads the station file and applies it, at start-up or as the periodic read.
  void ReadStationConfig(bool atStartup) { s_.ReadStationConfig(atStartup); }
  // With [uploadurl] set, the finished products are queued for the archive from now on.
  void startArchiveDelivery() { s_.startArchiveDelivery(); }

  // The turns of the main cycle, one at a time.
  // Takes the clock snapshot the cycle's work is stamped with (its start).
  void ReadClock() { s_.cycleClock_.stamp(); }
  // One pass of the measurement sequence.
  void StepMeasurement() { s_.acquisition_.StepMeasurement(); }
  // Runs the decoder on what the receive ring holds.
  void DecodeReceiveRing() { s_.acquisition_.DecodeReceiveRing(); }
  // Reads the time table and acts on it, whatever the selection.
  void ConsultSchedule() { s_.automatic_.ConsultSchedule(); }

  bool isTimerRunning(TimerId id) const { return s_.timers_.isRunning(id); }
  // Files waiting for the archive and the upload's figures; none without an upload.
  std::optional<UploadStats> uploadStats() const { return s_.uploadStats(); }

 private:
  Station& s_;
};
