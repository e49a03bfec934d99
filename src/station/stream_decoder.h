#pragma once
// Drains the receive ring once per main-timer cycle (GUI thread) and acts on
// every byte: text lines are logged and interpreted, samples are stored in
// the measurement buffers, files are completed, plots refreshed and the link
// load shown.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class Station;

class StreamDecoder {
 public:
  static constexpr int kMessageCapacity = 800;
  // Dropped non-hexadecimal sample groups are reported at most this often.
  static constexpr double kInvalidReportIntervalDays = 60.0 / 86400.0;

  explicit StreamDecoder(Station& station) : station_(station) {}

  void DecodeReceiveRing();

  // Writes the samples held since the last file as a file of their own (when
  // FITS files are enabled) and starts the next file at sample 0.
  void CompleteFile();

  std::uint8_t decoderState = 0;  // 0 prompt, 1 line start, 2 line text, 3 line end, 4 sample start, 5 digits, 6 EOT
  std::array<char, kMessageCapacity> messageText{};
  std::int32_t messageLength = 0;
  std::array<char, 5> hexDigits{};
  std::uint8_t hexIndex = 0;
  std::int32_t sampleDivisor = 4;
  float supplyVoltage = 0.0f;  // V, from the U2 answer
  std::int32_t loadPassCounter = 0;
  float loadPercent = 0.0f;
  std::int32_t refreshPhase = 0;
  std::uint32_t invalidSampleGroups = 0;  // dropped since the last report

 private:
  void classify(std::uint8_t byte);
  void act(std::uint8_t byte);
  void processLine(std::string_view line);
  void processSample();
  void storeSample(std::uint32_t value);
  void accumulateLightcurve(std::uint32_t value);
  void refreshPlots();
  void showColumnLine();
  void showLoad(int fill);
  void reportInvalidGroups();

  Station& station_;
  std::optional<double> lastInvalidReport_;  // snapshot date-time of the last report
  bool lineOpen_ = false;  // a text line is being collected
  bool unwritableFileReported_ = false;  // since the last file that could be written
};
