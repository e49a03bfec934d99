#pragma once
// The station file's priority classes on Linux, as nice levels.
#include <string>

// Applies priority class 1 (above normal, nice -5), 2 (high, -10) or 3 (the
// highest nice level, -20) to this process; other classes change nothing.
// Real-time scheduling is not used: a busy station thread at real-time
// priority could starve the system. Returns the system's refusal, empty on
// success.
std::string ApplyPriorityClass(unsigned priorityClass);
