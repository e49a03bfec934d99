#pragma once
// How long a USB-serial adapter holds received bytes before it hands them to
// the PC: the `latency_timer` its driver (FTDI and alike) shows in sysfs for
// the port's tty, in milliseconds (16 by default; 1 with the README's udev
// rule). Ports of other kinds have none.
//
// The attribute is read as untrusted input: opened without blocking and
// without following a link at its last name, a plain file only, a few bytes,
// a whole number from 0 to 255 or nothing. Any thread.
#include <filesystem>
#include <optional>

// The latency timer of the adapter behind `devicePath` (a link such as
// /dev/serial/by-id/... is followed to its tty), looked up under `sysRoot`;
// nothing when the port has none or it cannot be read.
std::optional<int> ReadLatencyTimer(const std::filesystem::path& devicePath,
                                    const std::filesystem::path& sysRoot = "/sys");
