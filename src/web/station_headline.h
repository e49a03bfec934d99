#pragma once
// The one line at the top of the status page that says whether all is well:
// trouble (the station does not record while it should, or its receiver is
// lost), a warning (it records, but something needs a look: an unsynchronized
// clock, a folder missing so that its files go to the fallback folder, a disk
// nearly full, files waiting long for the archive, no data coming), or all well, each with the reasons in words.
//
// A pure function of the snapshot: any thread.
#include <string>
#include <vector>

#include "web/station_snapshot.h"

struct Headline {
  enum class Level { Good, Warning, Trouble };
  Level level = Level::Good;
  std::string text;                  // "Trouble: the receiver is lost", "All well: recording as wanted"
  std::vector<std::string> reasons;  // the troubles, else the warnings; empty when all is well
};

// A disk is nearly full below either bound.
inline constexpr double kLowDiskShare = 0.05;
inline constexpr std::uint64_t kLowDiskBytes = std::uint64_t{2} << 30;
// Files wait too long for the archive beyond this.
inline constexpr double kLongBacklogSeconds = 3600;

Headline HeadlineOf(const StationSnapshot& snapshot);

// "good", "warning", "trouble".
const char* HeadlineLevelName(Headline::Level level);
