#pragma once
// A frequency program as a load put it in force: what the program loader's
// thread hands to the station's thread, as one value, once the receiver has
// its channels and parameters.
#include <cstddef>
#include <cstdint>

#include "config/frequency_program.h"

struct LoadedProgram {
  FrequencyProgram program;
  CalibrationTable calibration;  // calibrationLoaded false: none was found
  // Sweeps per FITS file: the program's sweeps per second times [filetime],
  // bounded by the spectrogram buffer's limit.
  std::int32_t columnsPerFile = 0;
  std::size_t spectrogramBytes = 0;  // channelsPerSweep * columnsPerFile
};
