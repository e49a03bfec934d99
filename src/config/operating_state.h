#pragma once
// What the station is doing, as against how its station file sets it up:
// the measurement code, the focal-plane code, the frequency program and the
// sweep position the light-curve window follows.
//
// The station owns it, and the last writer wins: the station file at
// start-up (all of it) and its [mmode] line at every later read; a
// time-table entry when it acts (code, focal-plane code, program); the
// operator (program, test point); a program load (the test point its file
// names; the program's name in upper case, or back to the program kept in
// force when the new one cannot be read).
//
// Any thread may read it. The station's thread writes it, and the loader
// thread writes the program and the test point, so the program sits behind
// a lock.
#include <atomic>
#include <mutex>

#include "config/program_files.h"

class OperatingState {
 public:
  char mode() const { return mode_; }
  void setMode(char mode) { mode_ = mode; }

  unsigned focusCode() const { return focusCode_; }
  void setFocusCode(unsigned code) { focusCode_ = code; }

  ProgramLocation program() const {
    const std::lock_guard lock(mutex_);
    return program_;
  }
  void setProgram(const ProgramLocation& program) {
    const std::lock_guard lock(mutex_);
    program_ = program;
  }
  // Sets the program only while it is still `expected`: a writer that
  // changes the name it read does not undo a newer choice made meanwhile.
  void replaceProgram(const ProgramLocation& expected, const ProgramLocation& next) {
    const std::lock_guard lock(mutex_);
    if (program_ == expected) program_ = next;
  }

  // 0-based sweep position.
  int testpointChannel() const { return testpointChannel_; }
  void setTestpointChannel(int channel) { testpointChannel_ = channel; }

 private:
  std::atomic<char> mode_{'0'};
  std::atomic<unsigned> focusCode_{0};
  std::atomic<int> testpointChannel_{1};
  mutable std::mutex mutex_;
  ProgramLocation program_;
};
