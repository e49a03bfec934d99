/*
 * Finds serial devices and judges from file metadata alone whether a given user could read and
 * write them, without opening one. The lister gathers paths, resolves links and attaches an access
 * record to each; the formatters turn those records into text and collect helpful groups in a set,
 * so that the hints follow the device lines. File-system errors are absorbed here: an unreadable
 * folder yields no entries, and a path that cannot be resolved stands for itself.
 */
#include "receiver/serial_devices.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

namespace fs = std::filesystem;

namespace {

// The file a path finally names, or the path itself when it cannot be resolved.
fs::path resolved(const fs::path& path) {
  // The error code overload keeps a dangling link or a missing device from throwing.
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  return error ? path : real;
}

// `keep` decides on the full path. The final sort is needed because a directory is read in no
// particular order; it compares text, so ttyS10 comes before ttyS2.
std::vector<fs::path> sortedEntries(const fs::path& folder, auto&& keep) {
  std::vector<fs::path> found;
  std::error_code error;
  // A missing folder sets the error at once and the loop body is skipped; an error midway ends the
  // loop but keeps the entries found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (keep(it->path())) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string userName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string modeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
  static constexpr std::array<mode_t, 9> kBits = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                                  S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  // The bits are listed in the order they are printed, so `i % 3` picks the letter: mode 0620 on a
  // character device gives "crw--w----".
  for (std::size_t i = 0; i < kBits.size(); ++i) text += (mode & kBits[i]) ? "rwx"[i % 3] : '-';
  return text;
}

// Indexed by permission class: 0 owner, 1 group, 2 others.
constexpr mode_t kReadWrite[3] = {S_IRUSR | S_IWUSR, S_IRGRP | S_IWGRP, S_IROTH | S_IWOTH};

}  // namespace

DeviceUser CurrentDeviceUser() {
  DeviceUser user;
  user.uid = geteuid();
  user.name = userName(user.uid);
  // A size of 0 only asks for the number of groups. The list is then cut to what the second call
  // really returned, and a failure leaves it empty.
  const int count = getgroups(0, nullptr);
  user.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0) user.groups.resize(static_cast<std::size_t>(std::max(getgroups(count, user.groups.data()), 0)));
  // The effective group may be absent from the supplementary list; a duplicate does no harm, since
  // the list is only searched.
  user.groups.push_back(getegid());
  return user;
}

DeviceAccess CheckDeviceAccess(const fs::path& device, const DeviceUser& user) {
  DeviceAccess access;
  struct stat status {};
  // Any failure of stat leaves the defaults: not existing, not openable, no names.
  if (stat(device.c_str(), &status) != 0) return access;
  access.exists = true;
  access.owner = userName(status.st_uid);
  access.group = groupName(status.st_gid);
  access.mode = modeText(status.st_mode);
  const bool inGroup = std::find(user.groups.begin(), user.groups.end(), status.st_gid) != user.groups.end();
  // The permission class that applies is the first that matches: owner, group, others.
  const int applies = user.uid == status.st_uid ? 0 : inGroup ? 1 : 2;
  // Both bits must be set: with mode 0620 the group may write but not read, so 020 differs from
  // 060 and the class is refused.
  const auto allows = [&](int kind) { return (status.st_mode & kReadWrite[kind]) == kReadWrite[kind]; };
  access.openable = user.uid == 0 || allows(applies);
  // An owner who is refused gains nothing from the group, as the owner class still applies first.
  // Example: mode 0660, a user who is neither owner nor member gets class 2, which has no bits,
  // while class 1 has both, so joining would do.
  access.groupWouldDo = !access.openable && applies == 2 && allows(1);
  return access;
}

std::vector<SerialDevice> ListSerialDevices(const fs::path& deviceFolder, std::string_view portDevice,
                                            const DeviceUser& user) {
  const fs::path port = portDevice.empty() ? fs::path() : resolved(fs::path(portDevice));
  // Both sides are resolved, so a link and its device match whichever of them was configured. An
  // empty port matches nothing.
  const auto isPort = [&](const fs::path& path) { return !port.empty() && resolved(path) == port; };
  std::vector<SerialDevice> devices;

  for (const fs::path& link : sortedEntries(deviceFolder / "serial" / "by-id", [](const fs::path&) { return true; })) {
    devices.push_back({link.string(), resolved(link).string(), isPort(link), CheckDeviceAccess(link, user)});
  }
  static constexpr std::array<std::string_view, 3> kPrefixes = {"ttyS", "ttyUSB", "ttyACM"};
  for (const std::string_view prefix : kPrefixes) {
    const auto named = [prefix](const fs::path& path) {
      const std::string name = path.filename().string();
      // The name must go on after the prefix, so a bare "ttyS" is left out. No prefix begins
      // another, so a device is listed once here.
      return name.size() > prefix.size() && name.starts_with(prefix);
    };
    for (const fs::path& device : sortedEntries(deviceFolder, named)) {
      devices.push_back({device.string(), {}, isPort(device), CheckDeviceAccess(device, user)});
    }
  }
  return devices;
}

namespace {

std::string accessText(const DeviceAccess& access) {
  // Existence is tested first, because a missing device also counts as not openable and has no
  // owner or mode to show.
  if (!access.exists) return "does not exist";
  if (access.openable) return "ok";
  return "no access (owner " + access.owner + ", group " + access.group + ", " + access.mode + ")";
}

// One line per device ("* " before the selected ones), under `heading`; the
// groups a device needs that the user is not in are added to `groupsNeeded`.
void AppendDeviceLines(std::string& text, std::string_view heading, const std::vector<SerialDevice>& devices,
                       std::set<std::string>& groupsNeeded) {
  text += heading;
  text += '\n';
  if (devices.empty()) text += "  No serial device found.\n";
  for (const SerialDevice& device : devices) {
    text += device.selected ? "* " : "  ";
    text += device.path;
    if (!device.target.empty()) text += " -> " + device.target;
    text += ": " + accessText(device.access) + "\n";
    // A link and its device usually name the same group; the set reduces them to one hint.
    if (device.access.groupWouldDo) groupsNeeded.insert(device.access.group);
  }
}

void AppendGroupHints(std::string& text, const std::set<std::string>& groupsNeeded, const DeviceUser& user) {
  // Without a name the hint shows $USER, which the operator's shell fills in when the command is
  // run.
  const std::string who = user.name.empty() ? "$USER" : user.name;
  for (const std::string& group : groupsNeeded) {
    text += "\nThe station's user " + who + " is not in group " + group + ", which may open these devices:\n" +
            "  sudo adduser " + who + " " + group + "\n" +
            "then log out and in again (or restart the station's service).\n";
  }
}

}  // namespace

std::string FormatSerialDevices(std::string_view portSetting, std::string_view portDevice,
                                const std::vector<SerialDevice>& devices, const DeviceUser& user) {
  std::string text = "Configured port [rxcomport]=" + std::string(portSetting) + "\n";
  std::set<std::string> groupsNeeded;
  // The configured port is checked on its own, so it is reported even when it is missing or lies
  // outside the listed devices.
  if (!portDevice.empty()) {
    const DeviceAccess access = CheckDeviceAccess(fs::path(portDevice), user);
    text += "  " + std::string(portDevice);
    const fs::path target = resolved(fs::path(portDevice));
    if (access.exists && target != fs::path(portDevice)) text += " -> " + target.string();
    text += ": " + accessText(access) + "\n";
    if (access.groupWouldDo) groupsNeeded.insert(access.group);
  }
  text += '\n';
  AppendDeviceLines(text, "Serial devices (* the configured port):", devices, groupsNeeded);
  AppendGroupHints(text, groupsNeeded, user);
  return text;
}

std::string FormatSerialDeviceList(const std::vector<SerialDevice>& devices, const DeviceUser& user) {
  std::string text;
  std::set<std::string> groupsNeeded;
  AppendDeviceLines(text, "Serial devices:", devices, groupsNeeded);
  AppendGroupHints(text, groupsNeeded, user);
  return text;
}
