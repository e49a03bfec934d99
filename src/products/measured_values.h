#pragma once
// What acquisition measured, as those who make something of it take it: each
// complete sweep, the samples of a complete file, a closed light-curve row
// and the spectral overview's steps, handed to every MeasurementSink.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "config/frequency_program.h"
#include "products/lightcurve_file.h"
#include "products/overview_files.h"

// The samples of one complete file and what its header says of the
// measurement: handed over by acquisition when a file is complete, read-only
// and valid for that call alone.
struct FileSamples {
  std::span<const std::uint8_t> spectrogram;  // columns * channels display bytes
  int channels = 0;
  int columns = 0;            // index of the sweep of the last stored sample + 1
  int firstStoredSample = 0;  // > 0 when the file begins mid-sweep
  int storedSamples = 0;      // index after the file's last sample
  int sweepsPerSecond = 0;
  double start = 0.0;                             // date-time of the first sample
  std::span<const float> channelFrequency;        // `channels` entries in sweep order, MHz
  const CalibrationTable* calibration = nullptr;  // null: no calibration
  char mode = '3';                                // the measurement code in force
  std::uint32_t focusCode = 0;
  std::string program;  // the frequency program's file name

  // Whether the samples fill at least one sweep from its first position to its last.
  bool holdsWholeSweep() const {
    if (channels <= 0) return false;
    const std::int64_t firstWholeSweep = (std::int64_t{firstStoredSample} + channels - 1) / channels;
    return storedSamples >= (firstWholeSweep + 1) * channels;
  }
};

// One light-curve row as acquisition closed it.
struct LightcurveRowDue {
  float time = 0;  // decimal hours of the row's last sweep
  LightcurveValues values{};
  LightcurveValues frequencies{};  // of the program's light-curve channels, for the header
  LightcurveKind kind = LightcurveKind::ADU;
};

// Where measured data flows, one way: acquisition is given its sinks once and
// hands each of them, in the order given, what it measured as it is complete.
// Everything is handed read-only and is valid for the call alone: a sink that
// keeps something copies it. Station thread; a sink takes only what it needs.
class MeasurementSink {
 public:
  virtual ~MeasurementSink() = default;
  // A sweep is stored whole in the file's buffer: its display bytes in sweep
  // order and its start as the file's time axis gives it (the file's first
  // sample plus a sweep period per column; UTC milliseconds since 1970), so
  // the sweeps of a file follow each other a sweep period apart.
  virtual void sweepComplete(std::span<const std::uint8_t> /*displayBytes*/, std::int64_t /*utcMilliseconds*/) {}
  // A file is complete: its samples, or none when the spectrogram buffer could not hold them.
  virtual void fileComplete(const std::optional<FileSamples>&) {}
  virtual void lightcurveRowClosed(const LightcurveRowDue&) {}
  // A spectral overview begins; its files are named with `focusCode`.
  virtual void overviewStarted(std::uint32_t /*focusCode*/) {}
  // A plausible step of the overview in progress: one row.
  virtual void overviewStep(const OverviewStep&) {}
  // The overview ended: its files are complete.
  virtual void overviewEnded() {}
};
