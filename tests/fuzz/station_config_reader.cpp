// Arbitrary bytes as "mervane.cfg", read as at start-up and as the periodic
// re-read does.
#include <cstddef>
#include <cstdint>

#include "config/station_config.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = ScratchFolder::instance().write("mervane.cfg", data, size);
  StationConfig config;
  if (!ParseStationConfig(file, config, true).opened) __builtin_trap();  // the file is there: it must open
  ParseStationConfig(file, config, false);
  return 0;
}
