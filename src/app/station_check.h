#pragma once
// A look at a station folder before a station is started there: it reads
// what the station would read at start-up (station file, frequency program,
// calibration file, time table), looks at every output folder and opens the
// serial port once (and closes it again). Nothing is written and nothing is
// sent to the receiver.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "service/clock_state.h"

// Whether an operator can start a measurement by hand (the desktop program's
// Start button), besides the time table and the power-on start.
enum class StartByHand { Impossible, Possible };

// Prints one line per finding, each beginning with "ok", "warning" or
// "FAILED". Returns 0 when the station could record, 1 when something it
// needs is missing or broken, or nothing would ever start a measurement.
// `readClock` tells the PC clock's state (the kernel's, unless a test gives
// its own).
int CheckStation(const std::filesystem::path& stationFolder, std::ostream& out,
                 StartByHand startByHand = StartByHand::Impossible,
                 const ClockWatch::Reader& readClock = ReadKernelClock);
