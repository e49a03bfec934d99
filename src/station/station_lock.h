#pragma once
// One station per folder and one per serial port.
//
// StationFolderLock is the advisory lock (flock) on "mervane.lock" in the
// station folder. A station program takes it before it touches any other
// file and holds it for its whole life; the file holds the holder's process
// id for the operator. A second program finds the lock taken and ends at
// once, writing nothing. Owned by a program's main, on its main thread;
// released when the process ends (or the object goes).
//
// ProbeStationFolder tells whether a station runs in a folder without
// starting one there: for `--status`, from any thread.
//
// StationInUse is what the station throws at start-up when its serial port
// is held by another station: the program ends with what() as its message.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

class StationInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StationFolderLock {
 public:
  static constexpr char kFileName[] = "mervane.lock";

  // Tries to take the lock on `folder` without waiting.
  explicit StationFolderLock(const std::filesystem::path& folder);
  ~StationFolderLock();
  StationFolderLock(const StationFolderLock&) = delete;
  StationFolderLock& operator=(const StationFolderLock&) = delete;

  bool held() const { return descriptor_ >= 0; }
  // Why the lock is not held: "station folder /srv/station is in use by
  // process 1234", or the system's reason the lock file could not be opened.
  const std::string& refusal() const { return refusal_; }

 private:
  int descriptor_ = -1;
  std::string refusal_;
};

// Whether a station holds the lock of a folder.
struct StationFolderProbe {
  enum class State {
    Free,     // no station runs there (no lock file, or nobody holds it)
    Held,     // a live process holds the lock
    Unknown,  // the lock file could not be looked at
  };
  State state = State::Unknown;
  std::optional<pid_t> holder;  // Held: the holding process, when it can be named
  std::string reason;           // Unknown: why not
};

// Asks for the lock the way StationFolderLock takes it, but shared and
// without waiting, on a lock file opened for reading (never made, never
// written): a held lock refuses it; a granted one is let go at once. A
// station starting in that instant is refused as if another held the folder.
StationFolderProbe ProbeStationFolder(const std::filesystem::path& folder);

// Says on `err` why the program named `program` does not start ("mervaned:
// station folder /srv/station is in use by process 1234") and returns its
// exit status, 1.
int RefuseToStart(std::string_view program, std::string_view reason, std::ostream& err);
