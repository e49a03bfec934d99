#pragma once
// The station file's reading: "mervane.cfg" in the working folder, read at
// start-up and again on every twentieth pass of the main cycle's settings
// phase.
//
// Owns the settings in force (each read fills a fresh copy that replaces
// them as a whole), the count of the periodic passes, the digest of the file
// whose findings were said last, and the report of a process priority the
// system refused, held until the host log is open. Inputs: the operating
// state (the file's operating values are read over it and handed to it), the
// loader's armed autostart (read over and handed back), and at start-up the
// function that applies a priority class. Out: an alert per finding, for
// each content of the file once, through `alert`. The station's thread only;
// another thread holds a set of its own through `snapshot().share()`.
// Something at the file's name that is no plain file of one link (a FIFO, a
// folder, a hard link) is never read and is said once; the settings stay.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/log_level.h"
#include "config/operating_state.h"
#include "config/settings_snapshot.h"
#include "config/station_config.h"

class StationFileReader {
 public:
  static constexpr char kFileName[] = "mervane.cfg";
  static constexpr int kPassesPerRead = 20;  // of the settings phase: a read every 3.6 s
  // Applies a process priority class (1 above normal, 2 high, 3 highest);
  // returns an error text, empty on success.
  using ApplyPriority = std::function<std::string(unsigned)>;

  StationFileReader(OperatingState& operating, HostReport alert, ApplyPriority applyPriority);
  StationFileReader(const StationFileReader&) = delete;
  StationFileReader& operator=(const StationFileReader&) = delete;

  SettingsSnapshot& snapshot() { return settings_; }
  const StationConfig& settings() const { return settings_.settings(); }

  // Reads the file into a fresh settings snapshot. At start-up every key is
  // taken and the priority it names is applied; later only the keys that
  // may change while the station runs.
  void read(bool atStartup, std::int32_t& autostart);
  // One pass of the settings phase: whether it reads the file (the first
  // pass, then every kPassesPerRead-th).
  bool periodicReadDue();
  // What the system said when it refused the start-up priority, once; empty
  // when it took it, or when it was said.
  std::string takePriorityReport();

 private:
  void reportFindings(const StationFileRead& read);

  OperatingState& operating_;
  HostReport alert_;
  ApplyPriority applyPriority_;
  SettingsSnapshot settings_;
  int passes_ = 0;                               // of the settings phase
  std::optional<std::uint64_t> reportedDigest_;  // of the file whose findings were said last
  std::string reportedRefusal_;                  // why the file was not read at the last read, when it was said
  std::string priorityReport_;                   // said once the log is open
};
