#include "log/host_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/append_file.h"
#include "base/format_text.h"

namespace {

// True when standard error is the stream the service manager connected to
// its journal: JOURNAL_STREAM holds "<device>:<inode>" of that stream, and a
// program started from the service with its standard error redirected
// inherits the variable but not the stream.
bool StandardErrorIsJournal() {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(value, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return false;
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

// True when standard error is a terminal of an operator: not one a service
// manager handed over (it sets NOTIFY_SOCKET for the services it waits for).
bool StandardErrorIsOperatorsTerminal() {
  return ::isatty(STDERR_FILENO) == 1 && std::getenv("NOTIFY_SOCKET") == nullptr;
}

// The journal's priority prefix of a level on standard error.
std::string_view JournalPrefix(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "<3>";
    case LogLevel::kWarning: return "<4>";
    case LogLevel::kInfo: break;
  }
  return "<6>";
}

// Builds a line the way the log has always built it: in a buffer of
// `HostLog::kLineCapacity` characters, cut rather than overrun.
std::string BoundedLine(std::string_view a, std::string_view b, std::string_view c = {}, bool three = false) {
  std::string line;
  line.reserve(HostLog::kLineCapacity);
  line.append(a).append(",").append(b);
  if (three) line.append(",").append(c);
  if (line.size() > HostLog::kLineCapacity - 1) line.resize(HostLog::kLineCapacity - 1);
  return line;
}

}  // namespace

HostLog::HostLog(Clock& clock, ClockSnapshot& snapshot, const SettingsSnapshot& settings, Memo& memo,
                 StationQueue& queue, bool copiesToTerminal)
    : clock_(clock), snapshot_(snapshot), settings_(settings), memo_(memo), queue_(queue),
      journal_(StandardErrorIsJournal()),
      terminal_(copiesToTerminal && !journal_ && StandardErrorIsOperatorsTerminal()) {}

HostLog::~HostLog() { CloseHostLog(); }

std::string HostLog::LogFileName(const StationConfig& config, const ClockSnapshot& s) {
  std::string name = FormatText("%sLOG_%s_%s_%04u%02u%02u_%02u%02u%02u.txt", config.logpath.c_str(),
                                config.instrument.c_str(), config.titlecomment.c_str(), unsigned{s.year},
                                unsigned{s.month}, unsigned{s.day}, unsigned{s.hour}, unsigned{s.minute},
                                unsigned{s.second});
  if (name.size() > kLineCapacity) name.resize(kLineCapacity);
  return name;
}

void HostLog::OpenHostLog() {
  CloseHostLog();
  wanted_ = true;
  TakeClockSnapshot(clock_, snapshot_);
  openedYear_ = snapshot_.year;
  openedMonth_ = snapshot_.month;
  openedDay_ = snapshot_.day;
  AppendFile opened = AppendFile::Open(LogFileName(settings_.settings(), snapshot_));
  logPath_ = opened.fileName();
  file_ = opened.ReleaseAsStream();
  if (file_ == nullptr) {
    if (!openFailureReported_) {
      // Said once: a log that cannot be opened at midnight or at every retry
      // would otherwise repeat the complaint with nobody reading the file.
      openFailureReported_ = true;
      const std::string text = "$HST:Cannot open logfile " + logPath_;
      counts_[static_cast<int>(LogLevel::kError)].fetch_add(1, std::memory_order_relaxed);
      printToStandardError(text, text, LogLevel::kError);
      memo_.appendMemo(BoundedLine(snapshot_.timeText, text));
    }
    return;
  }
  openFailureReported_ = false;
  if (droppedLines_ > 0) {
    const std::string note = FormatText("$HST:%zu earlier lines reached standard error only", droppedLines_);
    std::fprintf(file_, "%s\n", BoundedLine(snapshot_.dateText, snapshot_.timeText, note, true).c_str());
    droppedLines_ = 0;
  }
  for (const std::string& line : heldLines_) std::fprintf(file_, "%s\n", line.c_str());
  heldLines_.clear();
  std::fflush(file_);
  if (!opened.refusedReason().empty()) {
    writeLine(LogLevel::kWarning,
              FormatText("$HST:Logfile %s %s: the log goes to %s", LogFileName(settings_.settings(), snapshot_).c_str(),
                         opened.refusedReason().c_str(), logPath_.c_str()),
              true);
  }
}

bool HostLog::isFromAnotherDay(const ClockSnapshot& snapshot) const {
  if (!wanted_) return false;
  return snapshot.year != openedYear_ || snapshot.month != openedMonth_ || snapshot.day != openedDay_;
}

void HostLog::HostMessage(LogLevel level, std::string_view text) {
  if (!queue_.onStationThread()) {
    queue_.post([this, level, line = std::string(text)] { writeLine(level, line, false); });
    return;
  }
  writeLine(level, text, false);
}

void HostLog::Alert(LogLevel level, std::string_view text) {
  if (!queue_.onStationThread()) {
    queue_.post([this, level, line = std::string(text)] { writeLine(level, line, true); });
    return;
  }
  writeLine(level, text, true);
}

void HostLog::writeLine(LogLevel level, std::string_view text, bool toStandardError) {
  // Lines issued before the first tick still carry a date and time.
  if (snapshot_.dateText.empty()) TakeClockSnapshot(clock_, snapshot_);
  const std::string line = BoundedLine(snapshot_.dateText, snapshot_.timeText, text, true);
  if (file_ != nullptr && fileWasDeleted()) closeFile();
  bool written = false;
  if (file_ != nullptr) {
    // Each line goes to disk at once: after a crash or a power cut the log
    // must still tell what happened last.
    written = std::fputs(line.c_str(), file_) >= 0 && std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
    if (!written) std::clearerr(file_);
  }
  if (!written) {
    holdLine(line);
    toStandardError = true;
  }
  counts_[static_cast<int>(level)].fetch_add(1, std::memory_order_relaxed);
  if (toStandardError || journal_ || terminal_) printToStandardError(text, line, level);
  std::string memoLine = BoundedLine(snapshot_.timeText, text);
  if (recent_.size() == kRecentLines) recent_.pop_front();
  recent_.push_back({level, memoLine});
  if (level != LogLevel::kInfo) lastProblem_ = recent_.back();
  memo_.appendMemo(memoLine);
}

void HostLog::printToStandardError(std::string_view text, const std::string& line, LogLevel level) const {
  if (journal_) {
    const std::string_view prefix = JournalPrefix(level);
    std::fprintf(stderr, "%.*s%.*s\n", int(prefix.size()), prefix.data(), int(text.size()), text.data());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void HostLog::holdLine(std::string line) {
  if (heldLines_.size() == kHeldLines) {
    heldLines_.pop_front();
    ++droppedLines_;
  }
  heldLines_.push_back(std::move(line));
}

bool HostLog::fileWasDeleted() const {
  struct stat status {};
  return ::fstat(::fileno(file_), &status) == 0 && status.st_nlink == 0;
}

void HostLog::CloseHostLog() {
  wanted_ = false;
  closeFile();
}

void HostLog::closeFile() {
  if (file_ == nullptr) return;
  std::fflush(file_);
  std::fclose(file_);
  file_ = nullptr;
}
