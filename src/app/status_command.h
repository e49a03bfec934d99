#pragma once
// `--status`: what the station running in a folder is doing, printed for a
// person at a terminal (or a script reading the exit status).
//
// A station runs in a folder when a live process holds the folder's lock
// (ProbeStationFolder). Its figures come from its status page's
// "/status.json" when the station file names a port ([httpport],
// [httpbind]) and the page answers within kStatusTimeout, else from its
// metrics file ([metricsfile]). Both are read as untrusted: bounded in size,
// parsed strictly, every text made printable before it reaches the terminal.
// Runs on the program's main thread before any station exists.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The exit statuses of `--status`.
inline constexpr int kStatusRecording = 0;   // the station records, its receiver connected, its figures fresh
inline constexpr int kStatusNotRecording = 1;  // idle, in trouble, or no figures to tell
inline constexpr int kStatusNoStation = 3;   // no station runs in the folder

inline constexpr std::chrono::milliseconds kStatusTimeout{2000};  // a status page answers in far less
inline constexpr std::size_t kMaxStatusBytes = 8 << 20;   // "/status.json", the picture names included
inline constexpr std::size_t kMaxMetricsBytes = 1 << 20;  // a metrics file is a few kilobytes
// Figures older than this come from a station that has stopped renewing
// them: its main cycle hangs (the metrics file is renewed every 5 s).
inline constexpr double kStaleFiguresSeconds = 60;

// "http://127.0.0.1:8080/<path>" for a server bound to `bindAddress`: an
// IPv6 address in brackets; a wildcard address ("0.0.0.0", "::") is reached
// on the loopback address of its family.
std::string StatusPageUrl(std::string_view bindAddress, std::uint16_t port, std::string_view path);
// Whether `address` (numeric) is a loopback address, seen by this machine alone.
bool IsLoopbackAddress(std::string_view address);

// Prints the status of the station in `stationFolder` on `out`, with times
// in UTC relative to `now` (Unix seconds), and returns the exit status.
int ShowStationStatus(const std::filesystem::path& stationFolder, double now, std::ostream& out);
