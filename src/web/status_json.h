#pragma once
// The facts of a station snapshot as the JSON document "/status.json" serves
// and the status page reads (the fields are described in docs/status-page.md).
//
// Pure functions of their arguments: any thread.
#include <string>
#include <string_view>

#include "web/station_snapshot.h"

// `snapshot` as one JSON object. Safe to embed in an HTML <script> element:
// '<', '>' and '&' are written as \u escapes.
std::string StatusJson(const StationSnapshot& snapshot);

// `text` as a JSON string literal, quotes included. Bytes that are not UTF-8
// become U+FFFD, so the document stays valid whatever a name holds.
std::string JsonString(std::string_view text);

// The name of the newest picture of `kind` in `snapshot`; empty when none.
std::string NewestPicture(const StationSnapshot& snapshot, ProductKind kind);
