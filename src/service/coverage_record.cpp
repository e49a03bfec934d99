/*
 * Joins DayCoverage to its file: load hands a stored day to it, observe passes ticks on and saves
 * when a minute has passed. load belongs before the first observe, because resume replaces the
 * whole day in memory.
 */
#include "service/coverage_record.h"

#include "base/small_file.h"

void CoverageRecord::load() {
  if (file_.empty()) return;
  const SmallFileRead read = ReadSmallFile(file_, kMaxCoverageFileBytes);
  std::string why = read.error;
  if (read.text) {
    if (const std::optional<CoverageDay> day = ReadCoverageFileText(*read.text, why)) {
      coverage_.resume(*day);
      return;
    }
  }
  // No file yet, as at a first start, is no refusal and gets no host line.
  if (why == "missing") return;
  report_(LogLevel::kWarning,
          "$HST:Coverage file " + file_.string() + " refused (" + why + "): the day's coverage starts afresh");
}

void CoverageRecord::observe(const CoverageTime& at, const CoverageObservation& what) {
  if (const std::optional<std::string> summary = coverage_.observe(at, what)) report_(LogLevel::kInfo, *summary);
  if (coverage_.minutePassed()) save();
}

void CoverageRecord::save() {
  if (file_.empty()) return;
  const bool written = ReplaceFileWhole(file_, CoverageFileText(coverage_.day()));
  // Only a change between working and failing is reported, not each minute's result.
  if (written == !failing_) return;
  failing_ = !written;
  if (failing_) {
    report_(LogLevel::kWarning,
            "$HST:Coverage file " + file_.string() + " cannot be written: a restart forgets the day");
  } else {
    report_(LogLevel::kInfo, "$HST:Coverage file " + file_.string() + " written again");
  }
}
