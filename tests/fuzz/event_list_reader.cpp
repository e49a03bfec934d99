// Arbitrary bytes as a day's event list, read as a restarted station reads
// the list it appends to. What is read must be written back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detector/event_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const EventListRead read = ParseEventList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.list) return 0;
  std::string again;
  for (const BurstEvent& e : read.list->events) again += EventListRow(e);
  std::string once;
  if (const EventListRead reread = ParseEventList(EventListComment(read.list->headings.empty()
                                                                       ? EventListHeading{"S", 2027, 1, 1, "P", 0, 1}
                                                                       : read.list->headings.front()) +
                                                  kEventListColumns + "\n" + again);
      reread.list) {
    for (const BurstEvent& e : reread.list->events) once += EventListRow(e);
  } else {
    __builtin_trap();  // a list written from what was read must read
  }
  if (once != again) __builtin_trap();
  return 0;
}
