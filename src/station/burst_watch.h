#pragma once
// The burst search of the station: the detector fed with every whole sweep
// as it is stored, and what becomes of each event it finds. Each event, as
// it is final (at most 10 s after its end): a host line, a row of the day's
// event list <instrument>_<yyyymmdd>_events.txt in the data folder, a box in
// the pictures (and, of type II, III or IV, a picture of its own), its count
// by type, and a place in today's events the status shows. A day's list is
// handed to `listComplete` once the sweeps have passed its midnight and no
// event of that day is open any more.
//
// The detector's work per sweep is a few passes over its channels, so it
// runs on the station thread, inside the decoder's pass; the pictures are
// drawn on the picture worker's thread. With [detect]=0 nothing is searched
// and everything learnt is let go.
//
// In: the program in force (programInForce), each whole sweep of a
// measurement with the time its file gives it (as a MeasurementSink of
// acquisition), the end of the measurement (finish).
// Out: host messages, the event lists, the picture worker's marks, finished
// lists. Station thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/log_level.h"
#include "config/settings_snapshot.h"
#include "detector/burst_detector.h"
#include "detector/event_list_file.h"
#include "products/measured_values.h"
#include "recording/quicklook_worker.h"

class BurstWatch : public MeasurementSink {
 public:
  // Today's events the status shows, newest last; the day's list holds them all.
  static constexpr std::size_t kMostListedToday = 100;
  static constexpr int kTypes = 5;  // BurstType's values

  struct Listed {
    std::int64_t startMs = 0;  // UTC, ms since 1970
    std::string text;          // the host line's words after "Burst candidate "
  };
  // What the metrics and the status show of the search.
  struct Counts {
    std::array<std::uint64_t, kTypes> byType{};  // events since the start, by BurstType
    std::optional<std::int64_t> lastStartMs;     // of the last event found
    int maskedChannels = 0;                      // left out of the search, of ...
    int channels = 0;                            // ... the program's channels
  };

  using ListComplete = std::function<void(const std::filesystem::path&)>;
  BurstWatch(const SettingsSnapshot& settings, HostReport report, QuicklookWorker& pictures, ListComplete listComplete);

  // The program in force now: a new one (by name, frequencies or sweep
  // rate) starts the search afresh, after the events still open are final.
  void programInForce(const std::string& name, std::span<const float> frequenciesMHz, int sweepsPerSecond);
  void sweepComplete(std::span<const std::uint8_t> displayBytes, std::int64_t startMs) override;
  // The measurement data end (the station closes): every open event is final.
  void finish();

  bool isOn() const { return settings_.settings().detect == 1; }
  const Counts& counts() const { return counts_; }
  // The events of the day of the newest sweep, at most kMostListedToday, oldest first.
  const std::deque<Listed>& today() const { return today_; }

 private:
  void take(const std::vector<BurstEvent>& events);
  void record(const BurstEvent& event);
  void tellMask();
  void handOverPastDays();
  EventListFile& listFile();

  const SettingsSnapshot& settings_;
  HostReport report_;
  QuicklookWorker& pictures_;
  ListComplete listComplete_;
  BurstDetector detector_;
  std::vector<float> frequencies_;  // of the program the detector has
  int sweepsPerSecond_ = 0;
  bool fed_ = false;              // the detector has sweeps of this program
  std::int64_t lastSweepMs_ = 0;  // the newest sweep's time
  std::optional<EventListFile> list_;
  std::string listDatapath_, listInstrument_;  // the settings list_ was made with
  std::vector<int> masked_;                    // the sweep positions the pictures were told
  Counts counts_;
  std::deque<Listed> today_;
  std::int64_t todayMs_ = 0;  // midnight (UTC, ms) of the day today_ lists
  struct WrittenDay {
    std::filesystem::path file;
    std::int64_t endMs;  // the next midnight
  };
  std::vector<WrittenDay> written_;  // lists written to, not yet handed over
};
