#pragma once
// The serial devices a station can open: the stable links under
// serial/by-id with the device each names, then the ttyS*, ttyUSB* and
// ttyACM* devices. Shown to the operator who looks for the receiver's port.
//
// Pure file-system queries, any thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct SerialDevice {
  std::string path;    // as found under the device folder
  std::string target;  // for a by-id link: the device it points to; else empty
  bool selected = false;  // the device the station's port setting opens
};

// The devices under `deviceFolder` (normally "/dev"), each group in name
// order. `portDevice` is the device the station opens; a link and the device
// it points to are both marked when either is named.
std::vector<SerialDevice> ListSerialDevices(const std::filesystem::path& deviceFolder, std::string_view portDevice);

// One line per device, "* " before the selected ones and "  " before the
// others, a link followed by " -> " and its device; a line saying that none
// was found when the list is empty.
std::string FormatSerialDevices(const std::vector<SerialDevice>& devices);
