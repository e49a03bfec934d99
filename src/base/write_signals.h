#pragma once
// The signals a failed write would otherwise die of.
#include <csignal>

// Ignores SIGPIPE (a write to a closed pipe or socket) and SIGXFSZ (a write
// beyond the process's file size limit), so that such a write fails with
// EPIPE or EFBIG and is handled as the write error it is, not a reason to
// die. Call once at start-up, before any other thread exists.
inline void IgnoreWriteFailureSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}
