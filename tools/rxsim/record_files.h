#pragma once
// The simulator's recording files, so a test can compare both ends of the line.
//
// The line record has one line per chunk: "RX <bytes>" for what the station
// sent, "TX <bytes>" for prompts, text lines and "&", and "TX sweep N (C
// channels)" where a sweep's STX and hex samples went out; bytes are escaped
// (\r, \n, \\, \xHH). The sample record has "sweep channel value" (decimal)
// for every sample sent. Either file may be absent. Used by the simulator's
// one thread.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "rxsim/receiver_simulator.h"
#include "rxsim/scene.h"

class FileRecorder : public SimulatorRecorder {
 public:
  // False in `ok()` when a named file cannot be created.
  FileRecorder(const std::string& linePath, const std::string& samplePath);
  ~FileRecorder() override;
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;

  bool ok() const { return ok_; }
  void received(std::string_view bytes) override;
  void sentText(std::string_view bytes) override;
  void sweepStarted(std::uint64_t sweep, int channels) override;
  void sampleSent(std::uint64_t sweep, int channel, std::uint16_t value) override;
  // Output the line could not take (the station stopped reading, or the line was down).
  void dropped(std::size_t byteCount);

 private:
  void line(const char* direction, std::string_view bytes);

  std::FILE* lines_ = nullptr;
  std::FILE* samples_ = nullptr;
  bool ok_ = true;
};

// The truth of a scene: a heading that names the day its seconds count from,
// the column line, then one line per event as it begins (SceneTruthLine).
class TruthRecorder {
 public:
  // No file for an empty `path`; false in `ok()` when it cannot be created.
  TruthRecorder(const std::string& path, std::shared_ptr<const Scene> scene, const std::string& utcDate,
                double fromSeconds);
  ~TruthRecorder();
  TruthRecorder(const TruthRecorder&) = delete;
  TruthRecorder& operator=(const TruthRecorder&) = delete;

  bool ok() const { return ok_; }
  // Writes the events that began before `seconds` (signal model time).
  void advanceTo(double seconds);

 private:
  std::FILE* file_ = nullptr;
  std::shared_ptr<const Scene> scene_;
  double written_;  // events that begin before this are written
  bool ok_ = true;
};

// \r, \n, \\ and \xHH for bytes that are not printable ASCII.
std::string EscapeBytes(std::string_view bytes);
