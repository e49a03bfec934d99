#pragma once
// The simulator's end of the serial line: the master side of a
// pseudo-terminal in raw mode, optionally reachable through a symlink.
//
// The simulator keeps a descriptor of the device side open as well, so the
// station may close and reopen the device without hanging the line up; only
// hangUp() does that. One thread uses it.
#include <cstddef>
#include <string>
#include <string_view>

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // A new pseudo-terminal; its device path is devicePath(). With a non-empty
  // `linkPath`, that symlink is made to point at it (an old symlink there is
  // replaced; anything else there is an error). False and `error` on failure.
  bool open(const std::string& linkPath, std::string& error);
  // Closes both sides (the station's reads see a hang-up) and removes the symlink.
  void hangUp();
  bool isOpen() const { return master_ >= 0; }
  const std::string& devicePath() const { return devicePath_; }
  int descriptor() const { return master_; }

  // What the station sent, without waiting (empty when nothing).
  std::string read();
  // Writes as much of `bytes` as the line takes now; returns how much.
  std::size_t write(std::string_view bytes);

 private:
  int master_ = -1;
  int device_ = -1;
  std::string devicePath_;
  std::string linkPath_;
};
