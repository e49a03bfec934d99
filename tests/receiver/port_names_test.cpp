/*
 * Checks how a port name becomes a zero-based port number, and how name and number together give
 * the device path to open.
 */
#include "receiver/port_names.h"

#include <gtest/gtest.h>

namespace {

struct PortCase {
  const char* name;
  int previous;
  int expected;
};

TEST(PortNames, LastContainedNameWinsAndNoMatchKeepsThePrevious) {
  // COM10 contains both COM1 and COM10; the later match wins and gives 9. For a name without a
  // match the previous number stays.
  const PortCase cases[] = {
      {"COM1", 5, 0},          {"COM10", 5, 9},    {"COM19", 5, 18},     {"COM2", 5, 1},
      {"COM21", 5, 20},        {"COM24", 5, 23},   {"xCOM12y", 5, 11},
      {"COM25", 5, 1},         // contains COM2 only
      {"com3", 5, 5},          // case-sensitive: no match
      {"", 7, 7},              {"/dev/ttyUSB0", 3, 3},
  };
  for (const PortCase& c : cases) {
    EXPECT_EQ(PortNumberFromName(c.name, c.previous), c.expected) << c.name;
  }
}

TEST(PortNames, NumbersOpenTtySAndPathsOpenAsGiven) {
  EXPECT_EQ(PortDevicePath("COM1", 0), "/dev/ttyS0");
  EXPECT_EQ(PortDevicePath("COM21", 20), "/dev/ttyS20");
  EXPECT_EQ(PortDevicePath("com3", 4), "/dev/ttyS4");
  EXPECT_EQ(PortDevicePath("/tmp/receiver-COM3", 2), "/tmp/receiver-COM3");
}

}  // namespace
