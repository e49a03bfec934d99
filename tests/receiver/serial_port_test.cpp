// Why a port could not be opened, as the station names it: real opens of a
// missing device, a file that is no terminal and one the user may not open.
#include "receiver/serial_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/temp_folder.h"

TEST(SerialPort, AFailedOpenTellsTheSystemsReason) {
  TempFolder folder;
  folder.write("plain-file", "");
  folder.write("locked", "");
  ::chmod((folder.path() / "locked").c_str(), 0);
  struct Case {
    const char* device;
    int error;
    const char* detail;
  };
  const Case cases[] = {
      {"missing", ENOENT, "missing: No such file or directory"},
      {"plain-file", ENOTTY, "plain-file: Inappropriate ioctl for device"},
      {"locked", EACCES, "locked: Permission denied; the station's user must be in the group dialout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    if (c.error == EACCES && ::geteuid() == 0) continue;  // root opens it all the same
    SerialPort port;
    EXPECT_FALSE(port.open(c.device));
    EXPECT_EQ(port.openError(), c.error);
    EXPECT_EQ(PortOpenFailureDetail(c.device, c.device, port.openError()), c.detail);
  }
}

TEST(SerialPort, TheDetailNamesTheDeviceOfAPortNameAndTheGroupForARefusal) {
  EXPECT_EQ(PortOpenFailureDetail("COM3", "/dev/ttyS2", ENOENT), "COM3, /dev/ttyS2: No such file or directory");
  EXPECT_EQ(PortOpenFailureDetail("/dev/ttyUSB0", "/dev/ttyUSB0", EACCES),
            "/dev/ttyUSB0: Permission denied; the station's user must be in the group dialout");
  EXPECT_EQ(PortOpenFailureDetail("/dev/ttyUSB0", "/dev/ttyUSB0", EPERM),
            "/dev/ttyUSB0: Operation not permitted; the station's user must be in the group dialout");
}
