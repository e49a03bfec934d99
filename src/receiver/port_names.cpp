/*
 * Turns a configured port name into a port number and a device path.
 */
#include "receiver/port_names.h"

namespace {
constexpr int kPortNameCount = 24;  // COM1 .. COM24
}

int PortNumberFromName(std::string_view portName, int previousPortNumber) {
  int portNumber = previousPortNumber;
  for (int position = 0; position < kPortNameCount; ++position) {
    const std::string name = "COM" + std::to_string(position + 1);
    // No break, so a later match replaces an earlier one; "COM25" still gives 1, through "COM2".
    if (portName.find(name) != std::string_view::npos) portNumber = position;
  }
  return portNumber;
}

std::string PortDevicePath(std::string_view portName, int portNumber) {
  if (portName.starts_with('/')) return std::string(portName);
  return "/dev/ttyS" + std::to_string(portNumber);
}
