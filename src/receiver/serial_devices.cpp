#include "receiver/serial_devices.h"

#include <algorithm>
#include <array>

namespace fs = std::filesystem;

namespace {

// The file a path finally names, or the path itself when it cannot be resolved.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  return error ? path : real;
}

std::vector<fs::path> sortedEntries(const fs::path& folder, auto&& keep) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (keep(it->path())) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const fs::path& deviceFolder, std::string_view portDevice) {
  const fs::path port = portDevice.empty() ? fs::path() : resolved(fs::path(portDevice));
  const auto isPort = [&](const fs::path& path) { return !port.empty() && resolved(path) == port; };
  std::vector<SerialDevice> devices;

  for (const fs::path& link : sortedEntries(deviceFolder / "serial" / "by-id", [](const fs::path&) { return true; })) {
    devices.push_back({link.string(), resolved(link).string(), isPort(link)});
  }
  static constexpr std::array<std::string_view, 3> kPrefixes = {"ttyS", "ttyUSB", "ttyACM"};
  for (const std::string_view prefix : kPrefixes) {
    const auto named = [prefix](const fs::path& path) {
      const std::string name = path.filename().string();
      return name.size() > prefix.size() && name.starts_with(prefix);
    };
    for (const fs::path& device : sortedEntries(deviceFolder, named)) {
      devices.push_back({device.string(), {}, isPort(device)});
    }
  }
  return devices;
}

std::string FormatSerialDevices(const std::vector<SerialDevice>& devices) {
  if (devices.empty()) return "No serial device found.\n";
  std::string text;
  for (const SerialDevice& device : devices) {
    text += device.selected ? "* " : "  ";
    text += device.path;
    if (!device.target.empty()) text += " -> " + device.target;
    text += '\n';
  }
  return text;
}
