#include "station/host_log.h"

#include <cstdio>

#include "base/format_text.h"

namespace {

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

HostLog::HostLog(Clock& clock, ClockSnapshot& snapshot, const StationConfig& config, StationWindow& window,
                 GuiQueue& gui)
    : clock_(clock), snapshot_(snapshot), config_(config), window_(window), gui_(gui) {}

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
  TakeClockSnapshot(clock_, snapshot_);
  logPath_ = LogFileName(config_, snapshot_);
  file_ = std::fopen(logPath_.c_str(), "a");
  if (file_ == nullptr && !openFailureReported_) {
    // Said once: a log that cannot be opened at midnight would otherwise
    // repeat the complaint every day with nobody reading the file.
    openFailureReported_ = true;
    const std::string text = "$HST:Cannot open logfile " + logPath_;
    std::fprintf(stderr, "%s\n", text.c_str());
    window_.appendMemo(BoundedLine(snapshot_.timeText, text));
  }
}

void HostLog::HostMessage(std::string_view text) {
  if (!gui_.onGuiThread()) {
    gui_.post([this, line = std::string(text)] { writeLine(line); });
    return;
  }
  writeLine(text);
}

void HostLog::writeLine(std::string_view text) {
  if (file_ != nullptr) {
    const std::string line = BoundedLine(snapshot_.dateText, snapshot_.timeText, text, true);
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    // Each line goes to disk at once: after a crash or a power cut the log
    // must still tell what happened last.
    std::fflush(file_);
  }
  window_.appendMemo(BoundedLine(snapshot_.timeText, text));
}

void HostLog::CloseHostLog() {
  if (file_ == nullptr) return;
  std::fflush(file_);
  std::fclose(file_);
  file_ = nullptr;
}
