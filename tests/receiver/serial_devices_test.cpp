// The serial-device list the "Serial devices" menu item shows, read from a
// fake device folder: links under serial/by-id, device files of known modes,
// and a user who is in some groups and not in others.
#include "receiver/serial_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds a device folder out of ordinary files and one link. Access is judged for a DeviceUser
// handed in, so the expected answers do not hang on the account that runs the tests.
class SerialDevicesTest : public ::testing::Test {
 protected:
  SerialDevicesTest() {
    // tty0, ttyS and null must stay out of the list, which leaves four devices and the link. ttyS1
    // comes before ttyS0 here so that the order of the list is not just the order of creation.
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB0", "ttyACM0", "tty0", "ttyS", "null"}) folder.write(name, "");
    folder.makeFolder("serial/by-id");
    fs::create_symlink("../../ttyUSB0", folder.path() / "serial/by-id/usb-FTDI_Receiver-if00-port0");
    // The files belong to whoever runs the test; the user below is someone else.
    struct stat status {};
    stat(dev("ttyUSB0").c_str(), &status);
    fileGroup = status.st_gid;
    // The offset of 1000 makes this user someone other than the owner. The access test subtracts
    // the same number to get the owner back, so both must change together.
    stranger.uid = status.st_uid + 1000;
    stranger.name = "observer";
    setMode("ttyUSB0", 0660);
    setMode("ttyS0", 0660);
    setMode("ttyS1", 0666);
    setMode("ttyACM0", 0600);
  }

  std::string dev(const char* name) const { return (folder.path() / name).string(); }
  // chmod sets the mode exactly, while the mode of a newly created file depends on the umask of
  // the test run.
  void setMode(const char* name, mode_t mode) const { chmod(dev(name).c_str(), mode); }

  TempFolder folder;
  gid_t fileGroup = 0;
  DeviceUser stranger;  // not the owner; in no group yet
};

TEST_F(SerialDevicesTest, ListsLinksWithTheirDevicesThenTheSerialDevicesInOrder) {
  const auto devices = ListSerialDevices(folder.path(), "", stranger);
  ASSERT_EQ(devices.size(), 5u);
  EXPECT_EQ(devices[0].path, dev("serial/by-id/usb-FTDI_Receiver-if00-port0"));
  // The target is compared in canonical form, since the temporary folder may itself lie behind a
  // link, while path stays as listed.
  EXPECT_EQ(devices[0].target, fs::canonical(dev("ttyUSB0")).string());
  const std::vector<std::string> plain = {devices[1].path, devices[2].path, devices[3].path, devices[4].path};
  EXPECT_EQ(plain, (std::vector<std::string>{dev("ttyS0"), dev("ttyS1"), dev("ttyUSB0"), dev("ttyACM0")}));
  for (const SerialDevice& device : devices) EXPECT_FALSE(device.selected) << device.path;
}

TEST_F(SerialDevicesTest, MarksTheStationsPortAndTheLinkThatNamesIt) {
  for (const std::string& port : {dev("ttyUSB0"), dev("serial/by-id/usb-FTDI_Receiver-if00-port0")}) {
    SCOPED_TRACE(port);
    const auto devices = ListSerialDevices(folder.path(), port, stranger);
    std::vector<std::string> marked;
    for (const SerialDevice& device : devices) {
      if (device.selected) marked.push_back(device.path);
    }
    // Whichever of the two names is configured, both entries are marked, because they lead to the
    // same device.
    EXPECT_EQ(marked, (std::vector<std::string>{dev("serial/by-id/usb-FTDI_Receiver-if00-port0"), dev("ttyUSB0")}));
  }
}

TEST_F(SerialDevicesTest, AccessFollowsOwnerGroupAndModeAndSaysWhy) {
  DeviceUser member = stranger;
  member.groups = {fileGroup};
  DeviceUser owner = stranger;
  owner.uid = stranger.uid - 1000;
  // A default DeviceUser acts as root: it may open ttyACM0 with mode 0600 though it is given no
  // group here.
  DeviceUser root;
  const struct {
    const char* name;
    const DeviceUser* user;
    bool openable;
    bool groupWouldDo;
  } cases[] = {
      {"ttyUSB0", &stranger, false, true},   // rw-rw----: the group would do
      {"ttyUSB0", &member, true, false},
      {"ttyS1", &stranger, true, false},     // rw-rw-rw-
      {"ttyACM0", &member, false, false},    // rw-------: only its owner
      {"ttyACM0", &owner, true, false},
      {"ttyACM0", &root, true, false},
      {"serial/by-id/usb-FTDI_Receiver-if00-port0", &stranger, false, true},  // the link's device decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as uid " + std::to_string(c.user->uid));
    // The answer follows from owner, group and mode for the given user, not from trying to open
    // the file: the test process owns these files, yet stranger is refused.
    const DeviceAccess access = CheckDeviceAccess(dev(c.name), *c.user);
    EXPECT_TRUE(access.exists);
    EXPECT_EQ(access.openable, c.openable);
    // True when joining the group would change the answer: a member already has access, and mode
    // 0600 gives the group nothing.
    EXPECT_EQ(access.groupWouldDo, c.groupWouldDo);
  }
  const DeviceAccess usb = CheckDeviceAccess(dev("ttyUSB0"), stranger);
  EXPECT_EQ(usb.mode, "-rw-rw----");
  EXPECT_FALSE(usb.group.empty());
  EXPECT_FALSE(CheckDeviceAccess(dev("ttyUSB9"), stranger).exists);
}

TEST_F(SerialDevicesTest, ReportResolvesTheConfiguredPortAndHintsAtTheGroup) {
  const std::string link = dev("serial/by-id/usb-FTDI_Receiver-if00-port0");
  const std::string usb = fs::canonical(dev("ttyUSB0")).string();
  const std::string text =
      FormatSerialDevices(link, link, ListSerialDevices(folder.path(), link, stranger), stranger);
  const std::string group = CheckDeviceAccess(dev("ttyUSB0"), stranger).group;
  // Owner and group names differ from machine to machine, so the expected text takes them from
  // CheckDeviceAccess and fixes just the wording around them.
  const std::string why = ": no access (owner " + CheckDeviceAccess(usb, stranger).owner + ", group " + group +
                          ", -rw-rw----)\n";
  EXPECT_NE(text.find("Configured port [rxcomport]=" + link + "\n  " + link + " -> " + usb + why), std::string::npos)
      << text;
  EXPECT_NE(text.find("* " + link + " -> " + usb + why), std::string::npos) << text;
  // An entry that is not selected starts with two blanks, a selected one with a star and a blank.
  EXPECT_NE(text.find("  " + dev("ttyS1") + ": ok\n"), std::string::npos) << text;
  EXPECT_NE(text.find("not in group " + group), std::string::npos) << text;
  EXPECT_NE(text.find("sudo adduser observer " + group), std::string::npos) << text;

  // In the group: no hint. A configured port that is not there says so.
  DeviceUser member = stranger;
  member.groups = {fileGroup};
  const std::string missing = dev("ttyUSB7");
  // COM3 is the text of the setting and missing the device path that goes with it; the report
  // shows both.
  const std::string fine = FormatSerialDevices("COM3", missing, ListSerialDevices(folder.path(), missing, member), member);
  EXPECT_NE(fine.find("Configured port [rxcomport]=COM3\n  " + missing + ": does not exist\n"), std::string::npos)
      << fine;
  EXPECT_EQ(fine.find("adduser"), std::string::npos) << fine;
}

TEST(SerialDevices, EmptyFolderSaysNoDeviceWasFound) {
  TempFolder empty;
  const DeviceUser user = CurrentDeviceUser();
  EXPECT_TRUE(ListSerialDevices(empty.path(), "/dev/ttyS0", user).empty());
  EXPECT_NE(FormatSerialDevices("", "", {}, user).find("No serial device found."), std::string::npos);
}

}  // namespace
