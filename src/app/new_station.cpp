/*
 * Makes a station folder from the values on the command line and the example files, then has it
 * checked. CreateStation leads: it judges the values, gathers the text of the files in memory,
 * looks for names already taken and only then writes. Errors in the values are collected and shown
 * together, while a later failure ends the run. The refusals before MakeStation can say that
 * nothing was written because no step before it changes the folder. During the writing, MadePaths
 * records what was made and removes it when a step fails.
 */
#include "app/new_station.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "receiver/serial_devices.h"
#include "app/new_station_files.h"
#include "app/port_probe.h"
#include "app/station_check.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStationFile[] = "mervane.cfg";
constexpr char kScheduleFile[] = "scheduler.cfg";

// A station file line is at most 239 characters; "[rxcomport]=" takes 12.
constexpr std::size_t kMaxPortLength = 239 - 12;
// The capacity of the instrument and origin settings.
constexpr std::size_t kMaxNameLength = 79;
// The example files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxExampleBytes = 1 << 20;

// A checked value, or why it was refused.
struct Checked {
  std::string value;
  std::string error;
};

// The whole text must be a number: from_chars skips no blanks, takes no leading plus and ignores
// the locale, and "8.11m" fails because `stop` falls short of the end. It does read "inf" and
// "nan", which isfinite turns away.
bool IsNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

// "E,8.11" (the station file's form) or signed degrees, `positive` for the
// sign +; written in the station file's form with the digits as given.
Checked Degrees(std::string_view option, std::string_view given, char positive, char negative, double limit) {
  // Letter and sign both lead to a hemisphere and an unsigned number. For --longitude, "-8.11"
  // becomes 'W' and "8.11", and so does "w,8.11"; both are written as "W,8.11".
  std::string_view number = given;
  char hemisphere = positive;
  if (!given.empty() && std::isalpha(static_cast<unsigned char>(given.front()))) {
    hemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(given.front())));
    // A letter without its comma, as in "E8.11", leaves an empty number, which IsNumber refuses.
    number = given.size() >= 2 && given[1] == ',' ? given.substr(2) : std::string_view();
  } else if (number.starts_with('-')) {
    hemisphere = negative;
    number.remove_prefix(1);
  }
  double degrees = 0;
  // IsNumber fills `degrees`, so the range tests must come after it. The test below zero catches a
  // second sign, as in "W,-8" or "--8".
  if ((hemisphere != positive && hemisphere != negative) || !IsNumber(number, degrees) || degrees < 0 ||
      degrees > limit) {
    return {{},
            std::string(option) + " takes " + positive + " or " + negative + ", a comma and degrees from 0 to " +
                std::to_string(static_cast<int>(limit)) + " (" + positive + ",8.11), or signed degrees (" +
                positive + " positive), not \"" + std::string(given) + "\""};
  }
  return {std::string(1, hemisphere) + "," + std::string(number), {}};
}

Checked Height(std::string_view given) {
  double metres = 0;
  if (!IsNumber(given, metres) || std::fabs(metres) > 10000) {
    return {{}, "--height takes the antenna's height above sea level in metres, not \"" + std::string(given) + "\""};
  }
  return {std::string(given), {}};
}

bool IsWordOf(std::string_view text, std::size_t maxLength, bool (*allowed)(char)) {
  if (text.empty() || text.size() > maxLength) return false;
  for (const char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool IsVisible(char c) { return c > ' ' && c < 0x7f; }
// The cast is needed because isalnum is undefined for negative values other than EOF. Dots and
// slashes are left out, so the name cannot bring a folder or an extension into a file name.
bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

Checked Instrument(std::string_view given) {
  if (!IsWordOf(given, kMaxNameLength, IsNameCharacter)) {
    return {{}, "--instrument takes a name of letters, digits, '-' and '_' (at most 79; it becomes part of file "
                "names), not \"" + std::string(given) + "\""};
  }
  return {std::string(given), {}};
}

Checked Origin(std::string_view given) {
  if (!IsWordOf(given, kMaxNameLength, IsVisible)) {
    return {{}, "--origin takes one word of at most 79 characters (Sun_Observatory for two), not \"" +
                    std::string(given) + "\""};
  }
  return {std::string(given), {}};
}

// The digits must run to the end: "COM7" and "COM24" pass, while "COM25", "COM07", "COM7x" and a
// bare "COM" do not.
bool IsComPort(std::string_view name) {
  if (!name.starts_with("COM")) return false;
  const std::string_view digits = name.substr(3);
  unsigned number = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && stop == digits.data() + digits.size() && !digits.starts_with('0') &&
         number >= 1 && number <= 24;
}

// The port as the station file should name it: a device that a link under
// serial/by-id names is written as that link, which stays the same when the
// adapter comes back as another ttyUSB device.
std::string StableName(const std::string& port, const fs::path& deviceFolder) {
  if (!port.starts_with('/')) return port;
  for (const SerialDevice& device : ListSerialDevices(deviceFolder, port, CurrentDeviceUser())) {
    // A link longer than kMaxPortLength, 239 - 12 = 227 characters, would not fit its line in the
    // station file, so it is passed over.
    if (device.selected && !device.target.empty() && device.path.size() <= kMaxPortLength) return device.path;
  }
  return port;
}

Checked Port(std::string_view given, const fs::path& deviceFolder) {
  // Only the form is judged: the path of a device that is not plugged in is accepted. A bare
  // "ttyUSB0" is refused, being neither a full path nor a COM name.
  if (!IsWordOf(given, kMaxPortLength, IsVisible) || !(given.starts_with('/') || IsComPort(given))) {
    return {{}, "--port takes a device path (/dev/serial/by-id/..., /dev/ttyUSB0) or COM1 ... COM24, not \"" +
                    std::string(given) + "\""};
  }
  return {StableName(std::string(given), deviceFolder), {}};
}

// The request's values in the station file's form, or every reason why not.
struct CheckedRequest {
  NewStationSettings settings;
  std::vector<std::string> errors;
};

CheckedRequest CheckRequest(const NewStationRequest& request, const fs::path& deviceFolder) {
  CheckedRequest checked;
  // An option that was not given is no error here and leaves the field at its default. Errors are
  // added, not returned, so the later values are still checked.
  const auto take = [&checked](const std::optional<std::string>& given, std::string& field, auto&& check) {
    if (!given) return;
    Checked result = check(*given);
    if (result.error.empty()) {
      field = std::move(result.value);
    } else {
      checked.errors.push_back(std::move(result.error));
    }
  };
  NewStationSettings& s = checked.settings;
  take(request.port, s.port, [&](std::string_view v) { return Port(v, deviceFolder); });
  take(request.instrument, s.instrument, Instrument);
  take(request.origin, s.origin, Origin);
  take(request.longitude, s.longitude, [](std::string_view v) { return Degrees("--longitude", v, 'E', 'W', 180); });
  take(request.latitude, s.latitude, [](std::string_view v) { return Degrees("--latitude", v, 'N', 'S', 90); });
  take(request.height, s.height, Height);
  if (!request.instrument) {
    checked.errors.push_back("--new-station needs --instrument NAME, the instrument's name in the file names");
  }
  // "Listed above" holds because CreateStation prints the device list before this check when no
  // port was given.
  if (!request.port) {
    checked.errors.push_back("--new-station needs --port DEVICE, the receiver's serial port: one of the devices "
                             "listed above (a /dev/serial/by-id/ name stays the same after a replug)");
  }
  return checked;
}

// Judges by the frequency program alone; a missing calibration file shows only when ReadExample
// fails on it. An error while looking counts as no.
bool HoldsExample(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / kNewStationProgram, error);
}

// A file of the example station, read whole, or nothing (and why).
std::optional<std::string> ReadExample(const fs::path& file, std::string& error) {
  std::error_code status;
  const std::uintmax_t size = fs::file_size(file, status);
  if (status || size > kMaxExampleBytes) {
    error = "cannot copy " + file.string() + ": " + (status ? status.message() : "not an example file");
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string content(static_cast<std::size_t>(size), '\0');
  // Exactly `size` bytes must come and then the end of the file: one that shrank fails the read,
  // one that grew leaves a byte for peek. An empty file passes and gives an empty string, not
  // nothing.
  if (!in.read(content.data(), static_cast<std::streamsize>(size)) || in.peek() != std::ifstream::traits_type::eof()) {
    error = "cannot copy " + file.string() + ": it changed while it was read";
    return std::nullopt;
  }
  return content;
}

struct PlannedFile {
  std::string name;
  std::string content;
};

// The names in `folder` that something already stands at: any file of the
// station, or anything but a folder where an output folder goes.
std::vector<std::string> TakenNames(const fs::path& folder, const std::vector<PlannedFile>& files) {
  std::vector<std::string> taken;
  std::error_code error;
  for (const PlannedFile& file : files) {
    // A link is examined itself, so a dangling one counts as taken; the exclusive open in
    // WriteNewFile would fail on it too. In a folder that does not exist yet, no name is taken.
    if (fs::symlink_status(folder / file.name, error).type() != fs::file_type::not_found) taken.push_back(file.name);
  }
  for (const std::string_view name : kNewStationFolders) {
    // The last character, the closing slash, is cut: "data/" becomes "data". A link to a folder is
    // accepted as an output folder.
    const fs::path path = folder / name.substr(0, name.size() - 1);
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found && !fs::is_directory(path, error)) {
      taken.emplace_back(name.substr(0, name.size() - 1));
    }
  }
  return taken;
}

// What one run has made: removed again, newest first, unless the station was
// completed, so a run that fails half-way leaves nothing behind.
class MadePaths {
 public:
  MadePaths() = default;
  MadePaths(const MadePaths&) = delete;
  MadePaths& operator=(const MadePaths&) = delete;
  ~MadePaths() {
    if (kept_) return;
    std::error_code ignored;
    // Newest first takes the contents before their folder, since remove deletes a folder only when
    // it is empty. One that something else has written into stays.
    for (auto path = made_.rbegin(); path != made_.rend(); ++path) fs::remove(*path, ignored);
  }
  void add(fs::path path) { made_.push_back(std::move(path)); }
  void keep() { kept_ = true; }

 private:
  std::vector<fs::path> made_;
  bool kept_ = false;
};

// Creates `path` with `content`; fails rather than replace anything at it.
bool WriteNewFile(const fs::path& path, std::string_view content, MadePaths& made, std::string& error) {
  // O_EXCL makes the test for an existing name and the creation one step, so a file that appeared
  // after TakenNames looked is not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  // Recorded after the open, so a file that stood there already is not removed, and before the
  // first write, so a half-written one is.
  made.add(path);
  int writeError = 0;
  // write may take less than it is given: of 5000 bytes perhaps 4096, and the next turn starts
  // there with 904 left. An interrupted call is repeated with `written` unchanged; a count of 0
  // becomes EIO, so the loop cannot spin.
  for (std::size_t written = 0; written < content.size() && writeError == 0;) {
    const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count == 0 || errno != EINTR) {
      writeError = count == 0 ? EIO : errno;
    }
  }
  // Closed after a failed write as well, so the descriptor does not leak. close can be the first
  // to report a write error, but must not hide an earlier one.
  if (::close(fd) != 0 && writeError == 0) writeError = errno;
  if (writeError != 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(writeError);
    return false;
  }
  return true;
}

bool MakeFolder(const fs::path& path, MadePaths& made, std::string& error) {
  std::error_code status;
  // A folder that was there before is not recorded, so a failed run does not remove it.
  if (fs::is_directory(path, status)) return true;
  if (!fs::create_directories(path, status)) {
    error = "cannot create the folder " + path.string() + ": " + status.message();
    return false;
  }
  made.add(path);
  return true;
}

bool MakeStation(const fs::path& folder, const std::vector<PlannedFile>& files, std::string& error) {
  MadePaths made;
  if (!MakeFolder(folder, made, error)) return false;
  for (const std::string_view name : kNewStationFolders) {
    if (!MakeFolder(folder / name.substr(0, name.size() - 1), made, error)) return false;
  }
  for (const PlannedFile& file : files) {
    if (!WriteNewFile(folder / file.name, file.content, made, error)) return false;
  }
  made.keep();
  return true;
}

// Call it only after MakeStation has succeeded. Its last line is the heading for the findings that
// CheckStation then prints to the same stream.
void ReportMade(const fs::path& folder, const NewStationSettings& settings, const fs::path& examples,
                std::string_view programName, std::ostream& out) {
  out << "New station " << settings.instrument << " in " << folder.string() << ":\n"
      << "  " << kStationFile << "      the settings, each with its meaning; receiver port " << settings.port << "\n"
      << "  " << kScheduleFile << "    the time table: measures all day until you set observing hours\n"
      << "  " << kNewStationProgram << "     the frequency program, from " << examples.string() << "\n"
      << "  " << kNewStationCalibration << "     its calibration: replace it with your receiver's own\n"
      << " ";
  for (const std::string_view name : kNewStationFolders) out << " " << name;
  out << "  the output folders\n";
  if (settings.longitude.empty() || settings.latitude.empty() || settings.height.empty()) {
    out << "Set the antenna's position in " << kStationFile
        << " (or give --longitude, --latitude and --height): the FITS headers carry it.\n";
  }
  // Empty when CreateStation found no free port. The last port tried is the first plus the count
  // less one, since the first is itself a try.
  if (settings.httpPort.empty()) {
    out << "No port from " << kNewStationFirstHttpPort << " to "
        << kNewStationFirstHttpPort + kNewStationHttpPortsTried - 1 << " is free on 127.0.0.1: the station has no status page until [httpport] is set.\n";
  } else {
    out << "Its status page will be at http://127.0.0.1:" << settings.httpPort << "/, its figures in "
        << kNewStationMetricsFile << ".\n";
  }
  out << "Start it with: " << programName << " --station " << folder.string() << "\n\nCheck of the new station:\n";
}

}  // namespace

fs::path FindExampleStation() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path bin = program.parent_path();
  // From /usr/bin and a data folder "share" this gives /usr/share/mervane. An absolute
  // MERVANE_INSTALL_DATADIR replaces everything to its left.
  const fs::path installed = (bin / ".." / MERVANE_INSTALL_DATADIR / "mervane").lexically_normal();
  if (HoldsExample(installed)) return installed;
  // A program run from its build folder copies the repository's examples.
  if (fs::equivalent(bin, MERVANE_BUILD_BIN_DIR, error) && HoldsExample(MERVANE_SOURCE_EXAMPLES)) {
    return MERVANE_SOURCE_EXAMPLES;
  }
  return {};
}

int CreateStation(const NewStationRequest& request, const NewStationSources& sources, std::string_view programName,
                  std::ostream& out, std::ostream& err) {
  const std::string said = std::string(programName) + ": ";
  if (!request.port) {
    out << FormatSerialDeviceList(ListSerialDevices(sources.deviceFolder, "", CurrentDeviceUser()),
                                  CurrentDeviceUser());
  }
  const CheckedRequest checked = CheckRequest(request, sources.deviceFolder);
  for (const std::string& error : checked.errors) err << said << error << "\n";
  if (!checked.errors.empty()) return 2;

  if (sources.exampleFolder.empty()) {
    err << said << "the example station (" << kNewStationProgram << ", " << kNewStationCalibration
        << ") is not installed: nothing was written\n";
    return 1;
  }
  NewStationSettings settings = checked.settings;
  // Only the number is kept. When no port is free, httpPort stays empty and the station is made
  // all the same.
  if (const std::optional<std::uint16_t> port =
          FirstFreePort("127.0.0.1", kNewStationFirstHttpPort, kNewStationHttpPortsTried)) {
    settings.httpPort = std::to_string(*port);
  }
  std::vector<PlannedFile> files = {{kStationFile, StationFileText(settings)},
                                    {kScheduleFile, ScheduleFileText(settings)}};
  for (const char* name : {kNewStationProgram, kNewStationCalibration}) {
    std::string error;
    std::optional<std::string> content = ReadExample(sources.exampleFolder / name, error);
    if (!content) {
      err << said << error << ": nothing was written\n";
      return 1;
    }
    files.push_back({name, std::move(*content)});
  }

  std::error_code status;
  if (fs::exists(request.folder, status) && !fs::is_directory(request.folder, status)) {
    err << said << request.folder.string() << " is not a folder: nothing was written\n";
    return 1;
  }
  // This look lets the message name the clashes together; the exclusive open later guards the
  // single file.
  const std::vector<std::string> taken = TakenNames(request.folder, files);
  if (!taken.empty()) {
    err << said << "the station folder " << request.folder.string() << " already holds";
    for (const std::string& name : taken) err << " " << name;
    err << ": nothing was written (a new station never replaces a file; choose an empty folder)\n";
    return 1;
  }
  std::string error;
  if (!MakeStation(request.folder, files, error)) {
    err << said << error << ": nothing was left behind\n";
    return 1;
  }
  ReportMade(request.folder, settings, sources.exampleFolder, programName, out);
  // The new files stay even when the check fails, because MakeStation has already kept them.
  return CheckStation(request.folder, out);
}
