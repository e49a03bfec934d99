/*
 * Sets the caller's nice level from a table indexed by class; entry 0 only fills the unused index.
 */
#include "app/process_priority.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

std::string ApplyPriorityClass(unsigned priorityClass) {
  static constexpr int kNice[] = {0, -5, -10, -20};
  if (priorityClass < 1 || priorityClass > 3) return {};
  if (setpriority(PRIO_PROCESS, 0, kNice[priorityClass]) == 0) return {};
  return std::strerror(errno);
}
