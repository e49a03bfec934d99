// Arbitrary bytes as a frequency-program file. Every channel handed to the
// download must lie inside the program's tables, as the loader indexes them;
// a file that is not read leaves the program untouched.
#include <cstddef>
#include <cstdint>

#include "config/program_files.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScratchFolder& folder = ScratchFolder::instance();
  folder.write("FRQ00001.CFG", data, size);
  ProgramLocation location;
  location.folder = folder.prefix();
  location.name = "FRQ00001.CFG";
  FrequencyProgram program;
  const ProgramReadReport report = ReadFrequencyProgram(location, program, [&](int k) {
    if (k < 1 || k > program.channelsPerSweep || k > FrequencyProgram::kMaxChannels) __builtin_trap();
  });
  if (!report.opened) {
    if (program.channelsPerSweep != 0 || program.sweepsPerSecond != 0) __builtin_trap();
    return 0;
  }
  const int channels = program.channelsPerSweep;
  const int lightcurves = program.lightcurveChannelCount;
  if (channels < 1 || channels > FrequencyProgram::kMaxChannels || program.sweepsPerSecond < 1 ||
      program.sweepsPerSecond > kMaxSweepsPerSecond || lightcurves < 0 ||
      lightcurves > FrequencyProgram::kMaxLightcurveChannels)
    __builtin_trap();
  return 0;
}
