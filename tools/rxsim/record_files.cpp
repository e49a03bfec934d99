/*
 * Writes the line record, the sample record and the scene's truth as plain text. Each write is
 * skipped when its file is not open, so callers need not know which records were asked for. Line
 * chunks pass through EscapeBytes(), which keeps a chunk on one line.
 */
#include "rxsim/record_files.h"

#include <cinttypes>

namespace {
std::FILE* Create(const std::string& path, bool& ok) {
  if (path.empty()) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) ok = false;
  return file;
}
}  // namespace

// The sample file keeps its default buffering, so its last lines may appear only when it is
// closed.
FileRecorder::FileRecorder(const std::string& linePath, const std::string& samplePath)
    : lines_(Create(linePath, ok_)), samples_(Create(samplePath, ok_)) {
  // What crossed the line is readable while the simulator runs, a line at a
  // time, so a test can compare both ends without stopping it first.
  if (lines_) std::setvbuf(lines_, nullptr, _IOLBF, 0);
}

FileRecorder::~FileRecorder() {
  if (lines_) std::fclose(lines_);
  if (samples_) std::fclose(samples_);
}

void FileRecorder::received(std::string_view bytes) { line("RX", bytes); }
void FileRecorder::sentText(std::string_view bytes) { line("TX", bytes); }

void FileRecorder::sweepStarted(std::uint64_t sweep, int channels) {
  if (lines_) std::fprintf(lines_, "TX sweep %" PRIu64 " (%d channels)\n", sweep, channels);
}

// The simulator passes the position in the sweep, from 0, as the channel.
void FileRecorder::sampleSent(std::uint64_t sweep, int channel, std::uint16_t value) {
  if (samples_) std::fprintf(samples_, "%" PRIu64 " %d %u\n", sweep, channel, unsigned{value});
}

void FileRecorder::dropped(std::size_t byteCount) {
  if (lines_) std::fprintf(lines_, "TX dropped %zu bytes\n", byteCount);
}

void FileRecorder::line(const char* direction, std::string_view bytes) {
  if (lines_) std::fprintf(lines_, "%s %s\n", direction, EscapeBytes(bytes).c_str());
}

// A backslash is doubled so that text which looks like an escape can be told from a real one; STX
// becomes \x02.
std::string EscapeBytes(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // As a signed char, a byte from 0x80 up would be negative and print as more than two hex
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

// The scene is tested before it is moved from, because file_ is declared ahead of scene_.
TruthRecorder::TruthRecorder(const std::string& path, std::shared_ptr<const Scene> scene, const std::string& utcDate,
                             double fromSeconds)
    : file_(scene ? Create(path, ok_) : nullptr), scene_(std::move(scene)), written_(fromSeconds) {
  if (!file_) return;
  std::setvbuf(file_, nullptr, _IOLBF, 0);
  std::fprintf(file_, "# scene truth, seconds since %s 00:00:00 UTC\n%s\n", utcDate.c_str(), kSceneTruthColumns);
}

TruthRecorder::~TruthRecorder() {
  if (file_) std::fclose(file_);
}

// An event that starts exactly at `seconds` is left for the next call, so successive calls neither
// repeat nor miss one.
void TruthRecorder::advanceTo(double seconds) {
  if (!file_ || seconds <= written_) return;
  for (const SceneEvent& e : scene_->eventsStarting(written_, seconds)) std::fputs(SceneTruthLine(e).c_str(), file_);
  written_ = seconds;
}
