#pragma once
// A metrics file read back: the station's figures out of the Prometheus text
// that FormatMetrics writes, for `--status`.
//
// The text is untrusted (any file can stand at the configured path): lines
// that are not samples of ours, values that are no finite number or out of
// the field's range, and label sets that do not parse are passed over.
// Series come back at most once each (the first counts), folders at most
// kMaxFolders. Pure function: any thread.
#include <optional>
#include <string_view>

#include "service/metrics_file.h"

inline constexpr std::size_t kMaxMetricsFolders = 16;

// The figures `text` holds; nothing when it holds no measurement state, the
// one figure every file of ours has. A folder's `name` is its label, the
// absolute path; figures the text lacks stay empty (or 0).
std::optional<StationMetrics> ReadMetrics(std::string_view text);
