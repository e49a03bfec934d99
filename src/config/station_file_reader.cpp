#include "config/station_file_reader.h"

#include <utility>

#include "base/format_text.h"
#include "config/text_lines.h"

StationFileReader::StationFileReader(OperatingState& operating, HostReport alert, ApplyPriority applyPriority)
    : operating_(operating), alert_(std::move(alert)), applyPriority_(std::move(applyPriority)) {}

void StationFileReader::read(bool atStartup, std::int32_t& autostart) {
  // The operating values the file may write over go into the read as they
  // stand, so that a key that is absent, or whose value does not read,
  // leaves them as the last writer set them.
  StationConfig next = settings();
  next.mmode = operating_.mode();
  next.autostart = autostart;
  if (atStartup) {
    next.frqfile = operating_.program().name;
    next.focuscode = operating_.focusCode();
  }
  reportFindings(ParseStationConfig(kFileName, next, atStartup));
  operating_.setMode(next.mmode);
  autostart = next.autostart;
  if (atStartup) {
    operating_.setProgram({next.frqfile, {}});
    operating_.setFocusCode(next.focuscode);
  }
  settings_.replace(std::move(next));
  if (atStartup && settings().priority >= 1 && settings().priority <= 3 && applyPriority_) {
    const std::string error = applyPriority_(settings().priority);
    if (!error.empty()) {
      priorityReport_ = FormatText("$HST:Priority class %u refused: %s", settings().priority, error.c_str());
    }
  }
}

bool StationFileReader::periodicReadDue() {
  const bool due = passes_ % kPassesPerRead == 0;
  ++passes_;
  return due;
}

std::string StationFileReader::takePriorityReport() { return std::exchange(priorityReport_, {}); }

void StationFileReader::reportFindings(const StationFileRead& read) {
  // The reading rules stay (nothing after an over-long line is read, a value
  // that does not read keeps the setting), but the log says what was not
  // taken: at start-up, and again whenever the file has changed.
  // A file that is no plain file is said once, until something else stands there.
  if (read.refusal != reportedRefusal_ && !read.refusal.empty()) {
    alert_(LogLevel::kWarning, FormatText("$HST:%s %s: the station keeps the settings it has", kFileName,
                                          read.refusal.c_str()));
  }
  reportedRefusal_ = read.refusal;
  if (read.digest == reportedDigest_) return;
  reportedDigest_ = read.digest;
  if (read.cutLine != 0) {
    alert_(LogLevel::kWarning,
           FormatText("$HST:%s line %zu is longer than %zu characters: the rest of the file was not read", kFileName,
                      read.cutLine, TextLineReader::kStationConfigLimit));
  }
  for (const std::string& message : StationFileFindingMessages(kFileName, read)) alert_(LogLevel::kWarning, message);
}
