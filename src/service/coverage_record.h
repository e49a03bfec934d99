#pragma once
// The day's coverage kept across restarts: the DayCoverage of the station,
// taken up from its file at start-up and written back whole once a minute and
// when the station closes.
//
// The file is read back as untrusted input (no link followed, a plain file,
// bounded, only the lines the station writes): a file that is refused is said
// in one host line and replaced at the next writing. A file that cannot be
// written is said once, and again when it can be. Owns the coverage and the
// file's name. One thread, the main cycle's.
#include <filesystem>

#include "base/log_level.h"
#include "service/day_coverage.h"

class CoverageRecord {
 public:
  static constexpr char kFileName[] = "coverage.txt";

  // `file` empty: kept in memory only.
  CoverageRecord(std::filesystem::path file, HostReport report) : file_(std::move(file)), report_(std::move(report)) {}

  // Takes up the day the file holds.
  void load();
  // One observation (DayCoverage::observe): a day that ended is said in the
  // host log, and the file is written when a minute has passed.
  void observe(const CoverageTime& at, const CoverageObservation& what);
  // Writes the file now (the station closes).
  void save();

  const DayCoverage& coverage() const { return coverage_; }

 private:
  const std::filesystem::path file_;
  const HostReport report_;
  DayCoverage coverage_;
  bool failing_ = false;  // said, not written since
};
