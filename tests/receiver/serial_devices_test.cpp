// The serial-device list the "DeviceManager" menu item shows.
#include "receiver/serial_devices.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class SerialDevicesTest : public ::testing::Test {
 protected:
  SerialDevicesTest() {
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB0", "ttyACM0", "tty0", "ttyS", "null"}) folder.write(name, "");
    folder.makeFolder("serial/by-id");
    fs::create_symlink("../../ttyUSB0", folder.path() / "serial/by-id/usb-FTDI_Receiver-if00-port0");
  }

  std::string dev(const char* name) const { return (folder.path() / name).string(); }

  TempFolder folder;
};

TEST_F(SerialDevicesTest, ListsLinksWithTheirDevicesThenTheSerialDevicesInOrder) {
  const auto devices = ListSerialDevices(folder.path(), "");
  ASSERT_EQ(devices.size(), 5u);
  EXPECT_EQ(devices[0].path, dev("serial/by-id/usb-FTDI_Receiver-if00-port0"));
  EXPECT_EQ(devices[0].target, fs::canonical(dev("ttyUSB0")).string());
  const std::vector<std::string> plain = {devices[1].path, devices[2].path, devices[3].path, devices[4].path};
  EXPECT_EQ(plain, (std::vector<std::string>{dev("ttyS0"), dev("ttyS1"), dev("ttyUSB0"), dev("ttyACM0")}));
  for (const SerialDevice& device : devices) EXPECT_FALSE(device.selected) << device.path;
}

TEST_F(SerialDevicesTest, MarksTheStationsPortAndTheLinkThatNamesIt) {
  for (const std::string& port : {dev("ttyUSB0"), dev("serial/by-id/usb-FTDI_Receiver-if00-port0")}) {
    SCOPED_TRACE(port);
    const auto devices = ListSerialDevices(folder.path(), port);
    std::vector<std::string> marked;
    for (const SerialDevice& device : devices) {
      if (device.selected) marked.push_back(device.path);
    }
    EXPECT_EQ(marked, (std::vector<std::string>{dev("serial/by-id/usb-FTDI_Receiver-if00-port0"), dev("ttyUSB0")}));
  }
}

TEST(SerialDevices, TextMarksTheSelectedDeviceAndSaysWhenThereIsNone) {
  EXPECT_EQ(FormatSerialDevices({{"/dev/serial/by-id/rx", "/dev/ttyUSB0", true}, {"/dev/ttyS0", "", false}}),
            "* /dev/serial/by-id/rx -> /dev/ttyUSB0\n  /dev/ttyS0\n");
  EXPECT_EQ(FormatSerialDevices({}), "No serial device found.\n");
  TempFolder empty;
  EXPECT_TRUE(ListSerialDevices(empty.path(), "/dev/ttyS0").empty());
}

}  // namespace
