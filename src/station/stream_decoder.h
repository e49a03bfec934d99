#pragma once
// Drains the receive ring once per main-timer cycle (GUI thread) and acts on
// every byte: text lines are logged and interpreted, samples are stored in
// the measurement buffers, files are completed, plots refreshed and the link
// load shown.
//
// It also watches the stream over time, on the clock snapshot: a file never
// spans a pause of the samples (the held samples become their own file and
// the next sample starts a new one at the same sweep position); a line lost
// and back during a measurement ends the file and restarts the measurement,
// since samples were lost and the sweep alignment is unknown; a line that
// stays quiet during a measurement is reported.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "receiver/sample_groups.h"

class Station;

class StreamDecoder {
 public:
  static constexpr int kMessageCapacity = 800;
  static constexpr double kSecondInDays = 1.0 / 86400.0;
  // Unreadable sample groups and realignments are reported at most this often.
  static constexpr double kInvalidReportIntervalDays = 60 * kSecondInDays;
  // Longer than this without a sample during acquisition, the file ends.
  static constexpr double kSampleGapDays = 2 * kSecondInDays;
  // Longer than this without a byte during a measurement is reported.
  static constexpr double kSilenceReportDays = 10 * kSecondInDays;

  explicit StreamDecoder(Station& station) : station_(station) {}

  void DecodeReceiveRing();

  // Writes the samples held since the last file as a file of their own (when
  // FITS files are enabled) and starts the next file at sample 0.
  void CompleteFile();

  std::uint8_t decoderState = 0;  // 0 prompt, 1 line start, 2 line text, 3 line end, 4 sample start, 5 digits, 6 EOT
  std::array<char, kMessageCapacity> messageText{};
  std::int32_t messageLength = 0;
  SampleGroupReader sampleGroups;  // the digits after STX, grouped into samples
  std::int32_t sampleDivisor = 4;
  float supplyVoltage = 0.0f;  // V, from the U2 answer
  std::int32_t loadPassCounter = 0;
  float loadPercent = 0.0f;
  std::int32_t refreshPhase = 0;
  std::uint32_t invalidSampleGroups = 0;  // stored as 0 since the last report
  std::uint32_t realignmentsReported = 0;  // of sampleGroups, at the last report

 private:
  void classify(std::uint8_t byte);
  void act(std::uint8_t byte);
  void processLine(std::string_view line);
  void takeGroups(const SampleGroupBatch& groups);
  void storeSample(std::uint32_t value);
  void accumulateLightcurve(std::uint32_t value);
  void refreshPlots();
  void showColumnLine();
  void showLoad(int fill);
  void reportInvalidGroups();
  void followMeasurement();
  void reportLineLosses();
  void endFileAtGap();
  void reportSilence(bool bytesArrived);
  void lineBack();

  Station& station_;
  std::optional<double> lastInvalidReport_;  // snapshot date-time of the last report
  double passTime_ = 0.0;         // snapshot date-time of the pass in progress
  double lastSampleTime_ = 0.0;   // snapshot date-time of the pass that stored the last sample
  double lastByteTime_ = 0.0;     // of the last pass that found bytes, or the start of the measurement
  bool silenceReported_ = false;  // since the last byte
  bool wasAcquiring_ = false;     // at the previous pass
  bool alignmentLost_ = false;    // the line came back mid-measurement: no sample is stored until it restarts
  std::uint32_t lineLossesSeen_ = 0;
  bool lineOpen_ = false;  // a text line is being collected
  bool unwritableFileReported_ = false;  // since the last file that could be written
};
