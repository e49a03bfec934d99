#pragma once
// Who holds an advisory lock (flock) on a file or device: the process the
// kernel lists for it in /proc/locks. Used to name the station that holds a
// station folder or a serial port in the message a second station gives.
// Reads only; any thread.
#include <sys/types.h>

#include <istream>
#include <optional>

// The process holding a flock lock on the file `device`:`inode` (as stat
// gives st_dev and st_ino), as listed in `locks` (the format of
// /proc/locks); nothing when no such lock is listed.
std::optional<pid_t> FlockHolderIn(std::istream& locks, dev_t device, ino_t inode);

// The same, read from /proc/locks for the file open at `descriptor`.
std::optional<pid_t> FlockHolder(int descriptor);
// The same for the file at `path` (a symbolic link is followed).
std::optional<pid_t> FlockHolder(const char* path);
