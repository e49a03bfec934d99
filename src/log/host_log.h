#pragma once
// The station's event log: every host message goes, with date and time, to
// the day's log file and, with the time only, to the main window's memo.
//
// Every message comes with the level its writer gives it. HostMessage may be
// called from any thread; off the station thread the message is handed to the
// station thread (StationQueue), so file lines and memo lines keep one order and the
// memo is only touched by its own thread.
//
// A line that cannot reach the file (no log open, its folder removed, a
// write error) goes to standard error and is held, up to kHeldLines of the
// latest, until a log file opens again; the held lines are then written
// first, with their own date and time. A file that was deleted while open
// (with its folder) is noticed at the next line and closed; the station
// reopens the log at its next periodic configuration read.
//
// Every line is counted by its level (base/log_level.h). When standard
// error is the service journal's stream (JOURNAL_STREAM names it), every
// line also goes there, as its text after the journal's priority prefix
// ("<3>$HST:..."); the journal stamps the time itself. A log made to copy to
// a terminal (the headless program's) writes every line to standard error,
// with date and time, when standard error is a terminal and no service
// manager started the program (NOTIFY_SOCKET unset): an operator who starts
// it by hand sees what it does. Otherwise standard error gets alerts and the
// lines the file did not take, with date and time.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/station_queue.h"
#include "base/log_level.h"
#include "config/settings_snapshot.h"
#include "base/log_level.h"

// Where the log's lines are shown as they are written: the main window's
// memo. Called on the station thread only.
class Memo {
 public:
  virtual ~Memo() = default;
  virtual void appendMemo(const std::string& line) = 0;
  virtual void clearMemo() = 0;
};

class HostLog {
 public:
  static constexpr std::size_t kLineCapacity = 240;  // characters of a built line, and of the log path

  HostLog(Clock& clock, ClockSnapshot& snapshot, const SettingsSnapshot& settings, Memo& memo,
          StationQueue& queue, bool copiesToTerminal = false);
  ~HostLog();
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  static constexpr std::size_t kHeldLines = 256;

  // Takes a clock snapshot, builds the day's file name and opens it for appending.
  void OpenHostLog();
  void HostMessage(LogLevel level, std::string_view text);
  // A host message that also goes to standard error (what a message box
  // says, so a headless station's service log shows it too).
  void Alert(LogLevel level, std::string_view text);
  void CloseHostLog();

  const std::string& logPath() const { return logPath_; }
  bool isOpen() const { return file_ != nullptr; }
  // The log should be open (opened and not closed by CloseHostLog) but has
  // no file: it could not be opened, or its file was deleted.
  bool isLost() const { return wanted_ && file_ == nullptr; }
  // The log was opened on another calendar day than `snapshot`'s; false
  // before the first OpenHostLog.
  bool isFromAnotherDay(const ClockSnapshot& snapshot) const;

  // "%sLOG_%s_%s_%04u%02u%02u_%02u%02u%02u.txt", cut to the path capacity.
  static std::string LogFileName(const StationConfig& config, const ClockSnapshot& snapshot);

  // Lines logged at `level` since the log was made; any thread.
  std::uint64_t messageCount(LogLevel level) const {
    return counts_[static_cast<int>(level)].load(std::memory_order_relaxed);
  }
  // Whether standard error was found to be the service journal's stream.
  bool writesToJournal() const { return journal_; }
  // Whether every line is copied to standard error, found to be a terminal.
  bool writesToTerminal() const { return terminal_; }

  // The latest lines, as the memo shows them (time and text), with their
  // levels, oldest first; at most kRecentLines. Station thread.
  struct RecentLine {
    LogLevel level = LogLevel::kInfo;
    std::string text;
  };
  static constexpr std::size_t kRecentLines = 50;
  std::vector<RecentLine> recentLines() const { return {recent_.begin(), recent_.end()}; }
  // The newest warning or error, with its time; none since the start. Station thread.
  const std::optional<RecentLine>& lastProblem() const { return lastProblem_; }

 private:
  void writeLine(LogLevel level, std::string_view text, bool toStandardError);
  void printToStandardError(std::string_view text, const std::string& line, LogLevel level) const;
  void closeFile();
  void holdLine(std::string line);
  bool fileWasDeleted() const;

  Clock& clock_;
  ClockSnapshot& snapshot_;
  const SettingsSnapshot& settings_;  // read on the station thread, as the log opens
  Memo& memo_;
  StationQueue& queue_;
  std::FILE* file_ = nullptr;
  std::string logPath_;
  bool openFailureReported_ = false;
  bool wanted_ = false;
  std::uint16_t openedYear_ = 0, openedMonth_ = 0, openedDay_ = 0;
  std::deque<std::string> heldLines_;  // file lines waiting for a log file
  std::size_t droppedLines_ = 0;       // held lines pushed out by newer ones
  std::deque<RecentLine> recent_;      // the latest kRecentLines lines
  std::optional<RecentLine> lastProblem_;
  const bool journal_;
  const bool terminal_;
  std::array<std::atomic<std::uint64_t>, kLogLevelCount> counts_{};
};
