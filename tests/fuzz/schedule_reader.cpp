// Arbitrary bytes as "scheduler.cfg", read into the time table as the
// scheduler does on every pass.
#include <cstddef>
#include <cstdint>

#include "config/schedule_file.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = ScratchFolder::instance().write("scheduler.cfg", data, size);
  ScheduleTable table;
  if (!ReadScheduleFile(file, table).opened) __builtin_trap();  // the file is there: it must open
  if (table.scheduleCount > ScheduleTable::kCapacity) __builtin_trap();
  return 0;
}
