#pragma once
// The in-memory homes of the samples: the spectrogram buffer (one FITS
// file's worth of display bytes), the three display rings the plot windows
// draw from, and the light-curve accumulator.
//
// Everything here is touched on the GUI thread only: the decoder writes, the
// windows read, and the loader hands its clearing of the rings and resizing
// of the spectrogram buffer to the GUI thread, so a sample can never land in
// freed or resized memory.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/station_config.h"

// The sweep position the display ring records for a slot nothing has been
// written to since the ring was emptied.
inline constexpr std::uint16_t kUnwrittenPosition = 0xFFFF;

// Every stored sample goes into the XY and XYZ rings together, so the
// shorter XY ring holds the raw values of the newest samples of the XYZ ring.
struct DisplayRings {
  std::vector<std::int32_t> xy;     // raw value of every stored sample
  std::vector<std::int32_t> yt;     // raw value of the test-point channel, one per sweep
  std::vector<std::uint8_t> xyz;    // display byte of every stored sample
  // Sweep position of every sample in xyz, so the spectrogram and spectrum
  // put each one at its own channel even when a sweep was broken off or the
  // channel count does not divide the ring's length.
  std::vector<std::uint16_t> xyzPosition;
  std::vector<float> channelBackground;  // the spectrogram window's background, beside the rings
  int xyWrite = 0;
  int ytWrite = 0;
  int xyzWrite = 0;

  // The raw value of the sample in XYZ slot `xyzSlot`; none once the XY
  // ring no longer holds it.
  std::optional<std::int32_t> rawValueOf(int xyzSlot) const;
};

// The samples of the light-curve channels since the last row, which closes
// at the end of a sweep. Each record keeps its own count, so every value of a
// row is the mean of exactly the samples it holds.
struct LightcurveAccumulator {
  std::array<float, 10> sums{};           // raw values summed per light-curve record
  std::array<std::int32_t, 10> counts{};  // samples in each sum
  std::int32_t count = 0;                 // samples added to record 0: paces the rows

  void Add(std::size_t record, float value) {
    sums[record] += value;
    ++counts[record];
    if (record == 0) ++count;
  }
  // The mean of record `record`'s samples; 0 for a record that holds none.
  float Mean(std::size_t record) const {
    return counts[record] > 0 ? sums[record] / static_cast<float>(counts[record]) : 0.0f;
  }
  void Clear() { *this = LightcurveAccumulator{}; }
};

struct MeasurementBuffers {
  std::int32_t sampleIndex = 0;      // index of the next sample in the current file's buffer
  // Index of the file's first sample: 0, or the sweep position at which a
  // file that follows a pause of the stream begins, so every column stays
  // one whole sweep.
  std::int32_t fileFirstSample = 0;
  std::int32_t channelPosition = 0;  // position of the sample being stored within its sweep
  std::int32_t column = 0;           // sweep number of that sample within the file
  double fileStartTime = 0.0;        // days since 1899-12-30 plus fraction, of the first sample
  std::atomic<std::int32_t> columnsPerFile{0};  // sweepsPerSecond * filetime at the last load

  std::vector<std::uint8_t> spectrogram;  // channelsPerSweep * columnsPerFile display bytes
  DisplayRings rings;
  LightcurveAccumulator lightcurve;

  // The next sample begins a file at `firstSample` (a sweep position).
  void StartFile(std::int32_t firstSample = 0) {
    sampleIndex = firstSample;
    fileFirstSample = firstSample;
  }
  bool holdsSamples() const { return sampleIndex > fileFirstSample; }

  // At the start-up configuration read: the rings with their fixed lengths.
  void AllocateDisplayRings();
  // Zeroes every ring element and all ring positions.
  void ClearDisplayRings();
  // At the end of a load: a fresh spectrogram buffer of `bytes` bytes.
  void AllocateSpectrogram(std::size_t bytes);
  // At shutdown, in the order Yt, XY, background, XYZ, spectrogram.
  void ReleaseAll();
};
