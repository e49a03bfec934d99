#pragma once
// The status page "/": one self-contained HTML document (styles and script
// inline, nothing fetched from elsewhere) that shows a snapshot's facts, the
// newest quick-look and daily pictures and the latest spectrum, and reads
// "status.json" every 2 s to show them anew without reloading. All times are
// shown in UTC. Links are relative, so the page also works below a reverse
// proxy's path.
//
// A pure function of the snapshot: any thread.
#include <string>
#include <string_view>

#include "web/station_snapshot.h"

// The page, with `snapshot` filled in (the script draws it at once, before
// the first refresh).
std::string StatusPage(const StationSnapshot& snapshot);
// The same page around the snapshot's StatusJson, made already.
std::string StatusPageAround(std::string_view statusJson);
