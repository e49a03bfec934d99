#pragma once
// The in-memory homes of a file's samples: the spectrogram buffer (one FITS
// file's worth of display bytes) with the position of the sample being
// stored, and the light-curve accumulator. (What the plot windows draw is
// the live view's.)
//
// Everything here is touched on the station thread only: the decoder writes, and
// the loader hands its resizing of the spectrogram buffer to the station thread,
// so a sample can never land in freed or resized memory.
#include <array>
#include <cstdint>
#include <vector>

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
  std::int32_t columnsPerFile = 0;    // sweepsPerSecond * filetime at the last load

  std::vector<std::uint8_t> spectrogram;  // channelsPerSweep * columnsPerFile display bytes
  LightcurveAccumulator lightcurve;

  // The next sample begins a file at `firstSample` (a sweep position).
  void StartFile(std::int32_t firstSample = 0) {
    sampleIndex = firstSample;
    fileFirstSample = firstSample;
  }
  bool holdsSamples() const { return sampleIndex > fileFirstSample; }

  // At the end of a load: a fresh spectrogram buffer of `bytes` bytes.
  void AllocateSpectrogram(std::size_t bytes);
  // At shutdown: the spectrogram buffer's memory is given back.
  void ReleaseSpectrogram();
};
