/*
 * Reduces a snapshot to a level, one line of text and the list of reasons behind it. HeadlineOf
 * asks Troubles first and Warnings only when there is no trouble, so warnings stay out of the
 * headline while a trouble lasts. When both lists are empty, WhatIsWell supplies the words. Space
 * and Hours put amounts into readable units for the warnings.
 */
#include "web/station_headline.h"

#include "base/format_text.h"

namespace {

std::string Space(std::uint64_t bytes) {
  const double value = static_cast<double>(bytes);
  // 536870912 bytes give "512 MiB", 1610612736 bytes give "1.5 GiB".
  return bytes < (1u << 30) ? FormatText("%.0f MiB", value / (1 << 20)) : FormatText("%.1f GiB", value / (1 << 30));
}

std::string Hours(double seconds) {
  // 5400 s give "90 min", 9000 s give "2.5 h".
  return seconds < 7200 ? FormatText("%.0f min", seconds / 60) : FormatText("%.1f h", seconds / 3600);
}

std::vector<std::string> Troubles(const StationSnapshot& s) {
  std::vector<std::string> troubles;
  if (!s.receiverConnected) troubles.push_back("the receiver is lost");
  // Compared with the exact words of Coverage::now: rewording them where they are filled in
  // silences this reason.
  if (s.coverage.now == "stopped while wanted") troubles.push_back("not recording while the time table wants it");
  return troubles;
}

std::vector<std::string> Warnings(const StationSnapshot& s) {
  std::vector<std::string> warnings;
  if (s.coverage.now == "recording without data") warnings.push_back("recording, but no data come");
  // An unknown clock, one without a value, gives no warning.
  if (s.clock && !s.clock->synchronized) warnings.push_back("PC clock not synchronized");
  for (const StationSnapshot::Folder& folder : s.folders) {
    if (!folder.missing.empty()) {
      warnings.push_back("the " + folder.role + " folder " + folder.missing + " is missing; its files go to " +
                         folder.path);
    }
  }
  for (const StationSnapshot::Folder& folder : s.folders) {
    // An unknown size tells nothing about the disk, and a total of zero would be the divisor
    // below.
    if (!folder.freeBytes || !folder.totalBytes || *folder.totalBytes == 0) continue;
    const double share = static_cast<double>(*folder.freeBytes) / static_cast<double>(*folder.totalBytes);
    // 4 GiB free of 100 GiB is above kLowDiskBytes, but its share of 0.04 is below kLowDiskShare,
    // so it warns.
    if (share < kLowDiskShare || *folder.freeBytes < kLowDiskBytes) {
      warnings.push_back(FormatText("the %s disk has %s free (%.0f %%)", folder.role.c_str(),
                                    Space(*folder.freeBytes).c_str(), 100 * share));
    }
  }
  if (s.uploads && s.uploads->oldestWaiting > kLongBacklogSeconds) {
    warnings.push_back("files wait for the archive for " + Hours(s.uploads->oldestWaiting));
  }
  return warnings;
}

std::string Joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
}

std::string WhatIsWell(const StationSnapshot& s) {
  if (s.coverage.now == "recording") return "recording as wanted";
  if (s.coverage.now == "overview") return "spectral overview running";
  if (s.coverage.now == "stopped") return "stopped, as the time table or the operator wants";
  return s.measurementState;
}

}  // namespace

Headline HeadlineOf(const StationSnapshot& snapshot) {
  Headline headline;
  if (std::vector<std::string> troubles = Troubles(snapshot); !troubles.empty()) {
    headline.level = Headline::Level::Trouble;
    // Joined before the move below empties the list.
    headline.text = "Trouble: " + Joined(troubles);
    headline.reasons = std::move(troubles);
  } else if (std::vector<std::string> warnings = Warnings(snapshot); !warnings.empty()) {
    headline.level = Headline::Level::Warning;
    headline.text = "Warning: " + Joined(warnings);
    headline.reasons = std::move(warnings);
  } else {
    headline.text = "All well: " + WhatIsWell(snapshot);
  }
  return headline;
}

// The page sets these names as the headline's CSS class, so its styles must use the same words.
const char* HeadlineLevelName(Headline::Level level) {
  switch (level) {
    case Headline::Level::Trouble: return "trouble";
    case Headline::Level::Warning: return "warning";
    case Headline::Level::Good: break;
  }
  return "good";
}
