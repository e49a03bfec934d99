#pragma once
// The pixels of a FITS spectrogram, made from the spectrogram buffer.
//
// The buffer holds sweeps one after the other in the receiver's channel
// order; the image holds one row per channel with the last channel of the
// sweep in the first row, time running fastest. Plain functions on the
// caller's data, any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "config/frequency_program.h"

// The bytes of a file as they become an image, in a buffer of their own (the
// caller's samples are left as they are): the first channels x columns bytes
// of `samples`, of which it
// - zeroes the positions of the first column before `firstStoredSample` (a
//   file that follows a pause of the stream may begin mid-sweep) and those
//   of the last column after the last stored sample (they still hold an
//   earlier file's bytes); `storedSamples` < 0 means every column is
//   complete;
// - with more than 8 channels, fills the first eight positions of every
//   column with housekeeping bytes: 0..5 the column number mod 255, 6 the
//   low byte of `agclevel`, 7 the rounded mean of positions 8 and up.
// `samples` holds at least channels x columns bytes.
std::vector<std::uint8_t> PrepareSpectrogram(std::span<const std::uint8_t> samples, int channels, int columns,
                                             int firstStoredSample, int storedSamples, std::uint32_t agclevel);

struct FitsImage {
  std::vector<std::uint16_t> pixels;  // channels x columns, row r = sweep position channels-1-r, time fastest
  long dataMin = 255;                 // smallest pixel (the scan starts at 255)
  long dataMax = 0;                   // largest pixel (the scan starts at 0)
  const char* bunit = nullptr;        // z-axis unit; null for raw digits outside mode '3'
};

// Pixels by measurement mode: with a loaded calibration, mode '2' gives
// 45*log(sfu+10) and mode '1' 40*log(Tant), using calibration record r for
// image row r (rows past the table's 500 records keep their raw digits);
// otherwise every pixel is its raw digit. Values are clipped to 255, the
// largest an 8-bit image holds. Positions without a sample of this file
// (before the first stored sample, after the last one), other than
// housekeeping positions, are 0 whatever the mode.
FitsImage BuildFitsImage(std::span<const std::uint8_t> buffer, int channels, int columns, int firstStoredSample,
                         int storedSamples, char mmode, const CalibrationTable* calibration);
