/*
 * Goes through a station folder as the station would at start-up and prints what it finds, one
 * line per finding. The station file is parsed first, because its settings tell the later checks
 * which program, folders, port and addresses to look at; when it cannot be opened, the check ends
 * there. All checks report to one collector, which drops repeated texts and remembers whether
 * anything failed, and that memory alone decides the exit status: warnings leave it at 0. The
 * state of the folder's lock is looked up once and shared by the status page and serial port
 * checks, since a running station occupies both itself.
 */
#include "app/station_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "base/format_text.h"
#include "config/program_files.h"
#include "config/schedule_file.h"
#include "config/station_config.h"
#include "config/text_lines.h"
#include "products/archive_uploader.h"
#include "products/disk_space.h"
#include "receiver/latency_timer.h"
#include "receiver/line_capacity.h"
#include "receiver/port_names.h"
#include "receiver/serial_port.h"
#include "delivery/archive_delivery.h"
#include "app/port_probe.h"
#include "app/status_command.h"
#include "station/station_lock.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStationFile[] = "mervane.cfg";
constexpr char kScheduleFile[] = "scheduler.cfg";

// Prints the findings, each once: a program named both by the station file
// and by the time table is read twice, its findings said once.
class Findings {
 public:
  explicit Findings(std::ostream& out) : out_(out) {}
  void ok(const std::string& text) { print("ok       ", text); }
  void warning(const std::string& text) { print("warning  ", text); }
  void failed(const std::string& text) {
    print("FAILED   ", text);
    // Set apart from the printing, so a failure counts even when its text was printed before and
    // is now dropped.
    failed_ = true;
  }
  // The last line, and the exit status.
  int conclude() {
    out_ << (failed_ ? "The station could not record.\n" : "The station could record.\n");
    return failed_ ? 1 : 0;
  }

 private:
  void print(std::string_view status, const std::string& text) {
    // The text without its status word is the key. When the same text comes again under another
    // status, the first line stands and no second one is printed.
    if (printed_.insert(text).second) out_ << status << text << '\n';
  }

  std::ostream& out_;
  std::set<std::string> printed_;
  bool failed_ = false;
};

// The station's file names are prefixes relative to the working folder,
// which is the station folder when the station runs.
std::string FolderPrefix(const fs::path& stationFolder) {
  // The result is put directly before a file name, hence the closing slash: "/srv/st" becomes
  // "/srv/st/". For the working folder the prefix is empty, so names are used as they are.
  if (stationFolder.empty() || stationFolder == ".") return {};
  std::string prefix = stationFolder.string();
  if (!prefix.ends_with('/')) prefix += '/';
  return prefix;
}

// Resolves a setting against the station folder: "data/" in "st" gives "st/data/", while an
// absolute path is left alone. An empty name stands for the folder itself, so callers for whom
// empty means "none" have to test for that first.
fs::path InStation(const fs::path& stationFolder, std::string_view name) {
  const fs::path path(name.empty() ? std::string_view(".") : name);
  if (path.is_absolute() || stationFolder.empty() || stationFolder == ".") return path;
  return stationFolder / path;
}

// Reads the frequency program named `name` in `folder` as the loader would;
// true when the station could measure with it.
// `nameReported`: a missing file was already said with the reason of its name.
bool CheckProgram(std::string_view what, const std::string& folder, std::string_view name, Findings& findings,
                  bool withCalibration, bool nameReported = false) {
  ProgramLocation location{name, std::string_view(folder)};
  FrequencyProgram program;
  const ProgramReadReport report = ReadFrequencyProgram(location, program, [](int) {});
  // A rejected program is reported ahead of the test for a missing file, and also when the name
  // was already reported. The first five characters of the message are cut off, as many as "$HST:"
  // has; the same cut is made in the messages below, and a message shorter than that would make
  // substr throw.
  if (!report.rejection.empty()) {
    findings.failed(FormatText("%.*s %s", int(what.size()), what.data(), report.rejection.substr(5).c_str()));
    return false;
  }
  if (!report.opened) {
    if (nameReported) return false;
    findings.failed(FormatText("%.*s %s %s", int(what.size()), what.data(), report.path.c_str(),
                               report.refusal.empty() ? "not found" : report.refusal.c_str()));
    return false;
  }
  const int channels = program.channelsPerSweep, sweeps = program.sweepsPerSecond;
  findings.ok(FormatText("%.*s %s: %d channels, %d sweeps per second", int(what.size()), what.data(),
                         report.path.c_str(), channels, sweeps));
  // The product is taken in 64 bits so that large values from the file cannot overflow an int. A
  // program with 200 channels and 4 sweeps per second needs 800 samples/s. Exceeding the capacity
  // is a warning, and the program still counts as usable.
  if (std::int64_t{channels} * sweeps > LineSampleCapacity(sweeps)) {
    findings.warning(FormatText("%.*s %s: %d channels x %d sweeps/s = %lld samples/s, more than the receiver's "
                                "line carries: at most %d samples/s at %d sweeps/s (115,200 baud carry 11,520 bytes/s; "
                                "4 bytes a sample, 1 a sweep)",
                                int(what.size()), what.data(), report.path.c_str(), channels, sweeps,
                                static_cast<long long>(std::int64_t{channels} * sweeps), LineSampleCapacity(sweeps),
                                sweeps));
  }
  for (const std::string& text : report.cuts) findings.warning(text.substr(5));
  for (const std::string& text : report.refusedChannels) findings.warning(text.substr(5));
  if (!report.ignoredMarksMessage.empty()) findings.warning(report.ignoredMarksMessage.substr(5));
  // Unlike the messages above, these texts are printed whole.
  for (const std::string& text : report.lineFindings) findings.warning(text);
  // Programs named by the time table stop here; the calibration is read for the station file's
  // program.
  if (!withCalibration) return true;
  CalibrationTable calibration;
  const CalibrationReadReport cal = ReadCalibrationFile(location, program, calibration);
  // Three outcomes: read, present but refused with a reason, or absent. None of them is a failure,
  // because the station can still record without calibration, in digits.
  if (cal.found) {
    findings.ok("calibration file " + cal.path + " read");
    for (const std::string& text : cal.cuts) findings.warning(text.substr(5));
    for (const std::string& text : cal.lineFindings) findings.warning(text);
  } else if (!cal.refusal.empty()) {
    findings.warning("calibration file " + cal.path + " " + cal.refusal +
                     ": light curves and receiver calibration stay in digits");
  } else {
    findings.warning("no calibration file " + cal.path + ": light curves and receiver calibration stay in digits");
  }
  return true;
}

// What the time table does for the station's recording.
struct TableStarts {
  // True as soon as the table holds one entry, whatever its mode. It tells the later check for a
  // start that the table has already been judged here.
  bool hasEntries = false;
  bool measures = false;      // an entry starts a measurement or an overview
  bool linesRefused = false;  // the file has lines the table does not take
};

TableStarts CheckSchedule(const fs::path& stationFolder, Findings& findings) {
  const fs::path file = InStation(stationFolder, kScheduleFile);
  ScheduleTable table;
  const ScheduleReadReport report = ReadScheduleFile(file, table);
  if (!report.refusal.empty()) {
    findings.warning(FormatText("time table %s %s: automatic operation starts nothing", file.c_str(),
                                report.refusal.c_str()));
    // All fields stay false, so the caller goes on as with an empty time table and looks for
    // another way a measurement could start.
    return {};
  }
  constexpr std::string_view kHostPrefix = "$HST:";
  for (const std::string& message : ScheduleFindingMessages(file.native(), report)) {
    // The prefix is cut off by its length without a test, so each of these messages must begin
    // with it.
    findings.warning(message.substr(kHostPrefix.size()));
  }
  TableStarts starts{table.scheduleCount > 0, false, !report.findings.empty()};
  // An absent file is a warning, not a failure: the power-on start or an operator may still begin
  // a measurement. Whether one of them can is decided in CheckSomethingStarts.
  if (!report.opened) {
    findings.warning(FormatText("time table %s not found: automatic operation starts nothing", file.c_str()));
    return starts;
  }
  if (table.scheduleCount == 0) {
    findings.warning(FormatText("time table %s holds no entry%s: automatic operation starts nothing", file.c_str(),
                                starts.linesRefused ? " the station takes (its lines are refused above)" : ""));
    return starts;
  }
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) {
    // One recording entry is enough: a table with mode 3 at 06:00 and mode 0 at 18:00 passes, one
    // with nothing but mode 0 fails. Mode 8 is tested separately because an overview is not a
    // measurement but does produce data.
    starts.measures = starts.measures || table.entries[i].measures() || table.entries[i].mode == '8';
  }
  if (starts.measures) {
    findings.ok(FormatText("time table %s: %u entries", file.c_str(), table.scheduleCount));
  } else {
    findings.failed(FormatText("time table %s: none of its %u entries measures (mode 1, 2 or 3) or starts an overview "
                               "(mode 8), each only sets the mode: the station never records",
                               file.c_str(), table.scheduleCount));
  }
  // Each program the table names once, as the scheduler would load it.
  std::set<std::string> programs;
  // The set reduces repeated names to one, so a program that starts the morning and the afternoon
  // is read a single time. Entries without a program to load add nothing. The programs are checked
  // in the order of their names, not of their times.
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) {
    if (std::optional<std::string> name = table.entries[i].programToLoad()) programs.insert(std::move(*name));
  }
  for (const std::string& name : programs) CheckProgram("time-table program", FolderPrefix(stationFolder), name, findings, false);
  return starts;
}

// Whether anything ever starts a measurement when the time table has no
// entry: the power-on start ([autostart]), or else an operator's Start.
void CheckSomethingStarts(const StationConfig& config, const TableStarts& table, StartByHand startByHand,
                          Findings& findings) {
  // With entries in the table there is nothing left to say: CheckSchedule has already failed a
  // table in which none of them records.
  if (table.hasEntries || config.autostart > 0) return;
  const std::string nothing = "no time-table entry and [autostart]=" + std::to_string(config.autostart);
  // The same lack is a warning where an operator can press Start and a failure where nobody can,
  // so the caller's answer decides the exit status here.
  if (startByHand == StartByHand::Possible) {
    findings.warning(nothing + ": only Start by hand begins a measurement");
  } else {
    findings.failed(nothing + ": nothing starts a measurement, the station never records");
  }
}

// Tests in the order in which a later answer depends on an earlier one: the folder exists, it can
// be written to, its disk has room. The first failure ends the check, so one cause gives one line.
void CheckOutputFolder(const fs::path& stationFolder, std::string_view setting, std::string_view key,
                       std::string_view holds, Findings& findings) {
  const fs::path folder = InStation(stationFolder, setting);
  // For the data folder of station "st" this reads "st/data/ (FITS files, [datapath]=data/)". The
  // lengths are passed along because a string_view need not end in a null character.
  const std::string shown = FormatText("%.*s (%.*s, [%.*s]=%.*s)", int(folder.native().size()), folder.c_str(),
                                       int(holds.size()), holds.data(), int(key.size()), key.data(),
                                       int(setting.size()), setting.data());
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined counts as a
  // folder that does not exist.
  if (!fs::is_directory(folder, error)) {
    findings.failed("folder " + shown + " does not exist");
    return;
  }
  // Creating a file in a folder takes the right to search it as well as the right to write to it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    findings.failed("folder " + shown + " is not writable: " + std::strerror(errno));
    return;
  }
  const std::optional<DiskSpace> space = DiskSpaceOf(folder.string());
  // Without usable disk figures the folder still passes as writable. The test for a total of zero
  // or less also protects the division below.
  if (!space || space->totalBytes <= 0) {
    findings.ok("folder " + shown + " writable");
  } else if (space->freeBytes <= 0) {
    findings.failed("folder " + shown + " is on a full disk");
    return;
  } else {
    // With 50 GB free of 200 GB this prints 25 %.
    findings.ok(FormatText("folder %s writable, disk %.0f %% free", shown.c_str(),
                           100.0 * double(space->freeBytes) / double(space->totalBytes)));
  }
  // The tests above then looked at the station folder itself, which is what InStation makes of an
  // empty setting.
  if (setting.empty()) findings.warning(FormatText("[%.*s] is not set: the station asks for it at every start", int(key.size()), key.data()));
}

// The station running in the folder, when one does: "process N", or "process unknown".
std::optional<std::string> RunningStation(const StationFolderProbe& probe) {
  // A lock whose state is unknown does not count as a running station, so the status page and the
  // serial port are then tried for real.
  if (probe.state != StationFolderProbe::State::Held) return std::nullopt;
  return "process " + (probe.holder ? std::to_string(*probe.holder) : std::string("unknown"));
}

// The serial port, opened once and closed again; a port the station running
// in the folder holds is its own. A port held by another while the lock
// cannot be looked at may be a running station's: that is no failure.
void CheckPort(const StationConfig& config, const StationFolderProbe& lock, Findings& findings) {
  // Comes before any attempt to open the port: the station that runs here holds it, and an attempt
  // would report its normal use as a failure.
  if (const std::optional<std::string> running = RunningStation(lock)) {
    findings.ok("a station runs here, " + *running + ": the port is in use by it");
    return;
  }
  const std::string device = PortDevicePath(config.rxcomport.view(), PortNumberFromName(config.rxcomport.view(), 0));
  SerialPort port;
  // Cleared so that an error left over from earlier calls is not taken for the reason. If it is
  // still 0 after a failed open, the message is printed without a reason.
  errno = 0;
  if (!port.open(device)) {
    const int error = errno;
    // Just these two errors, which mean "in use", are softened to a warning, and only while the
    // lock's state is unknown. If the lock is known to be free, a busy port belongs to something
    // else and is a failure, as is a missing device in either case.
    if (lock.state == StationFolderProbe::State::Unknown && (error == EWOULDBLOCK || error == EBUSY)) {
      findings.warning(FormatText("serial port %s ([rxcomport]=%s) is in use by another process: cannot tell "
                                  "whether a station runs here (%s)",
                                  device.c_str(), config.rxcomport.c_str(), lock.reason.c_str()));
      return;
    }
    findings.failed(FormatText("serial port %s ([rxcomport]=%s) cannot be opened%s%s", device.c_str(),
                               config.rxcomport.c_str(), error != 0 ? ": " : "", error != 0 ? std::strerror(error) : ""));
    return;
  }
  port.close();
  findings.ok(FormatText("serial port %s ([rxcomport]=%s) opened and closed", device.c_str(), config.rxcomport.c_str()));
  // A timer of 16 ms gives the warning; 1 ms, or a device for which no value can be read, gives no
  // line.
  if (const std::optional<int> latency = ReadLatencyTimer(device); latency && *latency > 1) {
    findings.warning(FormatText("serial port %s: its USB adapter holds received bytes up to %d ms (latency_timer); "
                                "the udev rule in the manual's page on setting up a station sets 1 ms",
                                device.c_str(), *latency));
  }
}

// The PC clock stamps every product: one that no time source keeps right drifts by seconds a week.
void CheckClock(const ClockWatch::Reader& readClock, Findings& findings) {
  // No answer, not synchronized and synchronized are told apart, but none is a failure: a wrong
  // clock spoils the time stamps and does not stop the recording.
  const std::optional<ClockState> clock = readClock();
  if (!clock) {
    findings.warning("PC clock: the kernel does not tell whether it is synchronized");
  } else if (!clock->synchronized) {
    findings.warning("PC clock not synchronized: time stamps may be off by up to " +
                     ClockErrorText(clock->maxErrorSeconds) +
                     "; install and enable a time service: chrony (apt install chrony) or systemd-timesyncd "
                     "(apt install systemd-timesyncd; timedatectl set-ntp true)");
  } else {
    findings.ok("PC clock synchronized, off by at most " + ClockErrorText(clock->maxErrorSeconds));
  }
}

// What a setting in force means for the station's data: the reason it
// records nothing, or empty.
std::string NoDataReason(std::string_view key, const StationConfig& config, bool programFound) {
  // Judges the value in force, not the line in the file: any [fitsenable] other than 1 counts as
  // off, 2 as well as 0. Keys not named here yield no reason, so a mistake in them stays a
  // warning.
  if (key == "fitsenable" && config.fitsenable != 1) return "the station writes no FITS files";
  if (key == "filetime" && config.filetime == 0) return "the station writes no FITS files";
  if (key == "frqfile" && !programFound) return "the station finds no frequency program";
  return {};
}

// The station file line by line, as the station reads it. A line whose
// mistake leaves the station without data is a failure; a setting that does
// so without any such line is named on its own. Returns whether a line about
// the program's name was reported.
bool CheckStationFileLines(const fs::path& stationFile, const StationFileRead& read, const StationConfig& config,
                           bool programFound, Findings& findings) {
  // Collects the keys that a faulty line was reported for, so that the tests after the loop do not
  // report the same cause again.
  std::set<std::string> keysReported;
  for (const StationFileFinding& finding : read.findings) {
    const std::string text = FormatText("%s line %zu: %s", stationFile.c_str(), finding.line, finding.text.c_str());
    const std::string reason = NoDataReason(finding.key, config, programFound);
    // Comes first, so an unsafe line is a failure whatever its key and whether or not the station
    // would still record.
    if (finding.unsafe) {
      findings.failed(text);
    } else if (reason.empty()) {
      findings.warning(text);
    } else {
      // A faulty [filetime] line that leaves the value at 0 ends in "; so the station writes no
      // FITS files", which joins the mistake to its effect.
      findings.failed(text + "; so " + reason);
    }
    keysReported.insert(finding.key);
  }
  // Catches values that no finding was reported for: a well-formed "[fitsenable]=0" is no mistake
  // as a line, yet it leaves the station without data.
  if (!keysReported.contains("fitsenable") && !NoDataReason("fitsenable", config, programFound).empty()) {
    findings.failed(FormatText("[fitsenable] is %u, FITS files are written only with 1: the station writes no data",
                               config.fitsenable));
  }
  if (!keysReported.contains("filetime") && !NoDataReason("filetime", config, programFound).empty()) {
    findings.failed("[filetime] is 0 seconds: the station writes no FITS files");
  }
  // A missing program has no test of its own here, because CheckProgram reports it; this answer
  // tells it that the name has already been dealt with.
  return keysReported.contains("frqfile");
}

// The archive upload, as the station sets it up at start-up.
void CheckUpload(const fs::path& stationFolder, const StationConfig& config, Findings& findings) {
  // Without an address there is no upload, and the netrc file is not looked at either. Nothing in
  // this check is a failure, since it concerns the archive and not the recording.
  if (config.uploadurl.empty()) return;
  if (const std::string refusal = UploadUrlRefusal(config.uploadurl.str()); !refusal.empty()) {
    findings.warning(refusal);
  }
  constexpr std::string_view kHostPrefix = "$HST:";
  // An empty setting is passed on as empty. InStation would turn it into "." and so name the
  // station folder as the netrc file.
  const std::string netrc = config.uploadnetrc.empty() ? std::string()
                                                        : InStation(stationFolder, config.uploadnetrc.view()).string();
  // The level of each message is ignored and all become warnings. The prefix is removed only where
  // it is present, so a text without it is printed unharmed.
  CheckNetrcFile(netrc, [&findings, kHostPrefix](LogLevel, std::string_view text) {
    if (text.starts_with(kHostPrefix)) text.remove_prefix(kHostPrefix.size());
    findings.warning(std::string(text));
  });
}

void CheckMetricsFile(const fs::path& stationFolder, const StationConfig& config, Findings& findings) {
  if (config.metricsfile.empty()) return;
  const fs::path file = InStation(stationFolder, config.metricsfile.view());
  // A bare file name has no parent part; this happens when the station folder is the working
  // folder, and "." is then tested. For "st/mervane.prom" the folder tested is "st". The file
  // itself need not exist yet.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    findings.warning(FormatText("metrics file %s ([metricsfile]=%s): its folder %s does not exist, the file cannot "
                                "be written",
                                file.c_str(), config.metricsfile.c_str(), folder.c_str()));
  }
}

// The status page, as the station would open it at start-up; the station
// running in the folder holds its port itself. Neither finding is a failure:
// the station records without its page.
void CheckStatusPage(const StationConfig& config, const std::optional<std::string>& running, Findings& findings) {
  if (config.httpport == 0) return;
  const std::string page = FormatText("status page %s ([httpport]=%u, [httpbind]=%s)",
                                      StatusPageUrl(config.httpbind.view(), config.httpport, "/").c_str(),
                                      unsigned{config.httpport}, config.httpbind.c_str());
  constexpr char kAtStartUp[] = "; read at start-up: a change takes effect when the station starts again";
  // The page is not tried while a station runs here: its own hold on the port would make the bind
  // fail and look like a conflict.
  if (running) {
    findings.ok(page + " served by the station running here" + kAtStartUp);
  } else if (const std::string refusal = BindRefusal(config.httpbind.str(), config.httpport); !refusal.empty()) {
    findings.warning(page + " cannot listen: " + refusal);
    // The notes on names and on the network apply to a page that answers, so they are left out
    // when it cannot listen.
    return;
  } else {
    findings.ok(page + kAtStartUp);
  }
  if (!config.httpnames.empty()) {
    findings.ok(FormatText("status page answers under IP addresses, localhost, this machine's host name and "
                           "[httpnames]=%s",
                           config.httpnames.c_str()));
  }
  // Also reached for a running station, whose page may be open to the network at this moment.
  if (!IsLoopbackAddress(config.httpbind.view())) {
    findings.warning(FormatText("status page on %s: every machine that reaches this address sees the station, "
                                "without a password; 127.0.0.1 with a tunnel or a proxy keeps it to this machine",
                                config.httpbind.c_str()));
  }
}

}  // namespace

int CheckStation(const fs::path& stationFolder, std::ostream& out, StartByHand startByHand,
                 const ClockWatch::Reader& readClock) {
  Findings findings(out);
  const fs::path stationFile = InStation(stationFolder, kStationFile);
  std::error_code error;
  // Used for display only; the checks work with the folder as it was given. "/srv/st/." is
  // normalized to "/srv/st/", which has no file name part, so the step below takes the parent and
  // gets "/srv/st".
  fs::path shown = fs::absolute(stationFolder, error).lexically_normal();
  if (!shown.has_filename()) shown = shown.parent_path();
  findings.ok("station folder " + shown.string());
  StationConfig config;
  const StationFileRead read = ParseStationConfig(stationFile, config, true);
  if (!read.opened) {
    findings.failed(FormatText("station file %s %s", stationFile.c_str(),
                               read.refusal.empty() ? "cannot be read" : read.refusal.c_str()));
    // The remaining checks would judge nothing but default settings, so the result is given now,
    // as a failure.
    return findings.conclude();
  }
  findings.ok(FormatText("station file %s read", stationFile.c_str()));
  if (read.cutLine != 0) {
    findings.warning(FormatText("%s line %zu is longer than %zu characters: the rest of the file is not read",
                                stationFile.c_str(), read.cutLine, TextLineReader::kStationConfigLimit));
  }
  // Looked up before the lines are judged, because it decides whether a mistake in the [frqfile]
  // line is a warning or a failure.
  const bool programFound = FindFileIgnoringCase(FolderPrefix(stationFolder), config.frqfile.view()).has_value();
  const bool programNameReported = CheckStationFileLines(stationFile, read, config, programFound, findings);
  CheckProgram("frequency program", FolderPrefix(stationFolder), config.frqfile.view(), findings, true,
               programNameReported);
  // The inner call runs first, as an argument, so the findings on the time table are printed
  // before the verdict on whether anything starts a measurement.
  CheckSomethingStarts(config, CheckSchedule(stationFolder, findings), startByHand, findings);
  CheckOutputFolder(stationFolder, config.logpath.view(), "logpath", "host log", findings);
  CheckOutputFolder(stationFolder, config.datapath.view(), "datapath", "FITS files", findings);
  CheckOutputFolder(stationFolder, config.lcpath.view(), "lcpath", "light curves", findings);
  CheckOutputFolder(stationFolder, config.ovspath.view(), "ovspath", "spectral overviews", findings);
  CheckUpload(stationFolder, config, findings);
  CheckMetricsFile(stationFolder, config, findings);
  // Probed a single time, so that the next two checks judge the same state even if a station
  // starts or stops in between.
  const StationFolderProbe lock = ProbeStationFolder(stationFolder);
  CheckStatusPage(config, RunningStation(lock), findings);
  CheckPort(config, lock, findings);
  CheckClock(readClock, findings);
  return findings.conclude();
}
