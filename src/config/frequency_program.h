#pragma once
// The loaded frequency program and its calibration table.
//
// Plain values: the loader thread reads a program into one of its own and hands
// a copy to the station thread. The arrays are fixed in size, so no reader can
// ever index outside them.
#include <array>
#include <cstdint>

struct LightcurveChannel {
  std::int32_t sweepPosition = 0;  // 0-based position in the sweep
  std::int32_t mark = 0;           // > 0 in a valid record; record 0: sweeps per light-curve row
  float frequency = 0.0f;          // MHz, as written in the program file
};

struct FrequencyProgram {
  static constexpr int kMaxChannels = 501;
  static constexpr int kMaxLightcurveChannels = 10;

  std::uint32_t programNumber = 0;
  std::int32_t channelsPerSweep = 0;
  std::int32_t sweepsPerSecond = 0;
  float externalLo = 0.0f;  // MHz, 0 without a converter
  std::array<float, kMaxChannels> channelFrequency{};  // MHz, index = channel number - 1
  std::array<float, kMaxChannels> tunerFrequency{};    // MHz, |channelFrequency - externalLo|
  std::array<LightcurveChannel, kMaxLightcurveChannels> lightcurveChannels{};
  std::int32_t lightcurveChannelCount = 0;
};

struct CalibrationRecord {
  std::uint32_t channel = 0;
  float c1 = 0.0f;
  float c2 = 0.0f;  // digit offset
  float c3 = 0.0f;  // digits per decade
  float c4 = 0.0f;  // flux gain
  float c5 = 0.0f;  // background
};

// Record r belongs to sweep position channelsPerSweep - 1 - r.
struct CalibrationTable {
  static constexpr int kMaxRecords = 500;
  std::array<CalibrationRecord, kMaxRecords> records{};
  bool calibrationLoaded = false;
};
