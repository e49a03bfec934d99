#include "acquisition/receiver_lines.h"

#include "base/format_text.h"

std::string EscapedReceiverLine(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string escaped = byte == '\\'                  ? std::string("\\\\")
                                : byte >= 0x20 && byte < 0x7F ? std::string(1, c)
                                                              : FormatText("\\x%02x", byte);
    if (shown.size() + escaped.size() > ReceiverLines::kShownCharacters) {
      return shown + FormatText("… (%zu bytes)", line.size());
    }
    shown += escaped;
  }
  return shown;
}

void ReceiverLines::Say(std::string_view line, std::chrono::milliseconds now, HostLog& log) {
  std::string shown = EscapedReceiverLine(line);
  if (!last_.empty() && shown == last_) {
    ++repeats_;
    Tick(now, log);
    return;
  }
  sayRepeats(now, log);
  log.HostMessage(LogLevel::kInfo, shown);
  last_ = std::move(shown);
  saidAt_ = now;
}

void ReceiverLines::Tick(std::chrono::milliseconds now, HostLog& log) {
  if (repeats_ > 0 && now - saidAt_ >= kRepeatReport) sayRepeats(now, log);
}

void ReceiverLines::sayRepeats(std::chrono::milliseconds now, HostLog& log) {
  if (repeats_ == 0) return;
  log.HostMessage(LogLevel::kInfo,
                  FormatText("%s … repeated %llu times", last_.c_str(), static_cast<unsigned long long>(repeats_)));
  repeats_ = 0;
  saidAt_ = now;
}
