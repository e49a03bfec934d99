// Arbitrary bytes as the calibration file of program 1.
#include <cstddef>
#include <cstdint>

#include "config/program_files.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScratchFolder& folder = ScratchFolder::instance();
  folder.write("CAL00001.prn", data, size);
  ProgramLocation location;
  location.folder = folder.prefix();
  location.name = "FRQ00001.CFG";
  FrequencyProgram program;
  CalibrationTable table;
  if (!ReadCalibrationFile(location, program, table).found) __builtin_trap();  // the file is there
  return 0;
}
