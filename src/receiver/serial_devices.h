#pragma once
// The serial devices a station can open: the stable links under
// serial/by-id with the device each names, then the ttyS*, ttyUSB* and
// ttyACM* devices; and for each whether the station's user may open it for
// reading and writing, and if not, why. Shown to the operator who looks for
// the receiver's port; a user outside the device's group (dialout on Debian)
// is the commonest reason a new station cannot open its port.
//
// Pure file-system queries, any thread.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Who asks: the user and every group the user is in.
struct DeviceUser {
  uid_t uid = 0;
  std::vector<gid_t> groups;
  std::string name;  // for the hint; empty when the user has none
};

// The user this process runs as.
DeviceUser CurrentDeviceUser();

// What the file system says about one device file (after following links).
struct DeviceAccess {
  bool exists = false;
  bool openable = false;  // `user` may read and write it
  std::string owner;      // user and group names (numbers when unnamed)
  std::string group;
  std::string mode;       // as ls shows it, for example "crw-rw----"
  bool groupWouldDo = false;  // membership of `group` would let the user open it
};

DeviceAccess CheckDeviceAccess(const std::filesystem::path& device, const DeviceUser& user);

struct SerialDevice {
  std::string path;    // as found under the device folder
  std::string target;  // for a by-id link: the device it points to; else empty
  bool selected = false;  // the device the station's port setting opens
  DeviceAccess access;
};

// The devices under `deviceFolder` (normally "/dev"), each group in name
// order. `portDevice` is the device the station opens; a link and the device
// it points to are both marked when either is named.
std::vector<SerialDevice> ListSerialDevices(const std::filesystem::path& deviceFolder, std::string_view portDevice,
                                            const DeviceUser& user);

// The report: the configured port (`portSetting` as written in the station
// file, `portDevice` the device it names) with the file it resolves to and
// whether it can be opened, then one line per device, "* " before the
// selected ones, a link followed by " -> " and its device, and "ok" or why
// not. A hint says how to join the group a device needs.
std::string FormatSerialDevices(std::string_view portSetting, std::string_view portDevice,
                                const std::vector<SerialDevice>& devices, const DeviceUser& user);

// The devices alone, for an operator who has not chosen a port yet: one line
// per device (a link followed by " -> " and its device, then "ok" or why
// not) and the hint on the group a device needs.
std::string FormatSerialDeviceList(const std::vector<SerialDevice>& devices, const DeviceUser& user);
