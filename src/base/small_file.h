#pragma once
// A small file the station writes whole and reads back: a state it keeps
// across a restart, a figure the system shows.
//
// Read as untrusted input: opened as PlainFile opens the station's own names
// (no link followed, no device or pipe opened, one link only), never more
// than its bound read.
// Written whole: under a temporary name beside it (never ending like the
// file, so a reader that looks for the name never takes a half-written one),
// flushed to disk and renamed over the old one, so a reader sees the old file
// or the new one, never a part. Any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct SmallFileRead {
  std::optional<std::string> text;  // the whole file; nothing when it could not be read
  std::string error;                // why not: "missing", "is a FIFO, not a plain file", "longer than 65536 bytes", ...
};

SmallFileRead ReadSmallFile(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces `file` by `text`; false (and the old file left as it was) when it could not be written.
bool ReplaceFileWhole(const std::filesystem::path& file, std::string_view text);
