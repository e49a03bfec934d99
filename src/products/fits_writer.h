#pragma once
// The FITS spectrogram writer: one call turns one file's worth of sweeps into
// one FITS file (an 8-bit image of channels x time columns with the station's
// header keys, followed by a binary table of column times and channel
// frequencies).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/log_level.h"
#include "config/frequency_program.h"
#include "products/disk_space.h"

// Everything one file needs, gathered by the caller (the decoder) at the
// moment the file is complete. Nothing here is kept after the call.
struct FitsInput {
  // Display bytes, sweep j at offset j * channels; the file's housekeeping bytes replace some in the file, not here.
  std::span<const std::uint8_t> spectrogram;
  int channels = 0;         // channels per sweep: image height and buffer stride
  int columns = 0;          // column index of the last stored sample + 1: image width
  int firstStoredSample = 0;  // index of the file's first sample: > 0 when the file begins mid-sweep
  int storedSamples = -1;   // index after the file's last sample (the decoder's sampleIndex); negative = every column complete
  int sweepsPerSecond = 0;  // 1/s
  LocalTime start;          // instant the first sample of the file was stored, with milliseconds
  const float* channelFrequency = nullptr;        // `channels` entries in sweep order, MHz
  const CalibrationTable* calibration = nullptr;  // null = no calibration file
  char mmode = '3';             // '2' flux density, '1' antenna temperature (both need a calibration), '3' raw digits
  std::uint32_t focusCode = 0;  // two digits at the end of the file name
  std::string_view datapath;    // folder prefix of the file name, used exactly as set; empty = working folder
  std::string_view instrument, origin, frqfile;
  char latitudeCode = 0;         // 'N' or 'S'
  float latitude = 0;            // degrees
  char longitudeCode = 0;        // 'E' or 'W'
  float longitude = 0;           // degrees
  float height = 0;              // metres above sea level
  std::uint32_t agclevel = 100;  // tuner gain (PWM value)
};

// What one call did, for the caller to show and log.
struct FitsReport {
  int status = 0;              // cfitsio status after the last call (0 = success), or kFitsInputRejected
  std::string fileName;        // full name, datapath included; "_2", "_3", ... before ".fit" when the name was taken
  std::string resultLine;      // "Actual FITS %s written; %urows x %ucols", or "... not written; ..."
  std::string freeSpaceLine;   // free space where the file went
  std::string hostMessage;     // "$HST:FITS #%u %urows x %ucols %s" with the file name, or why it was not (fully) written
  LogLevel hostMessageLevel = LogLevel::kInfo;  // error when the file was not (fully) written
};

// Status of a call whose input cannot make a file (no channels, no columns,
// no sweep rate, a buffer too short, no frequencies): nothing was written,
// no file touched.
inline constexpr int kFitsInputRejected = -1;

// Writes FITS files and numbers them. Owns the day's file counter, which the
// main timer cycle resets at midnight. Used on the station thread only (the
// decoder writes files, the main cycle resets the counter); cfitsio's error
// stack is process-wide, so two writers must not run at the same time.
class FitsWriter {
 public:
  // Writes one file. Every call takes the next file number, whether the file
  // was written, failed or was rejected, so the host log shows every attempt.
  // An existing file is never overwritten: a taken name gets a number.
  // Failures (of cfitsio, or of memory for the image) are reported, not thrown.
  FitsReport SaveFitsFile(const FitsInput& input);
  void ResetFileCounter() { fileCounter_ = 0; }
  unsigned fileCounter() const { return fileCounter_; }

 private:
  unsigned fileCounter_ = 0;
};

// "%s%s_%04u%02u%02u_%02u%02u%02u_%02u.fit": datapath, instrument, start date and time, focus code.
std::string FitsFileName(std::string_view datapath, std::string_view instrument, const LocalTime& start,
                         std::uint32_t focusCode);
