#pragma once
// From the `rxcomport` setting to the device the serial link opens.
//
// Pure functions, callable from any thread.
#include <string>
#include <string_view>

// Port number (0-based: COM1 is 0, COM24 is 23) of a port name. Every name
// COM1..COM24 is tested in ascending order as a case-sensitive substring and
// the last match wins, so "COM12" gives 11 although it also contains "COM1".
// A name that matches none keeps `previousPortNumber`.
int PortNumberFromName(std::string_view portName, int previousPortNumber);

// The device behind a port: a name that begins with "/" is a device path used
// as given; otherwise port n is /dev/ttyS<n>.
std::string PortDevicePath(std::string_view portName, int portNumber);
