/*
 * Builds the texts of a new station's two files by filling fixed templates with the operator's
 * values. The two public functions differ in the template they hand to one shared filler, which
 * first turns optional values into complete setting lines or comment lines, then walks the
 * template once and copies it with the placeholders replaced. Nothing is kept between calls, and
 * nothing is written to disk here. Values go in exactly as given, without quoting or checking, so
 * a blank or line end in one would end up in the finished file; the caller has to check them
 * first.
 */
#include "app/new_station_files.h"

#include <string_view>
#include <utility>

namespace {

// Comment lines never begin with "[", so that only the setting lines are read
// as settings.
constexpr std::string_view kStationFile = R"(Station configuration of the station @INSTRUMENT@.
Only lines that begin with "[" are settings; every other line is a comment.
A key counts only in lower case at the very start of its line, followed
directly by "=" and the value. A value is one word (no blanks); a line is at
most 239 characters long. The station reads this file at start-up and again
every few seconds: a setting marked "start-up" takes effect at the next
start, every other one within seconds.

Serial port of the receiver (start-up): a device path, best the stable link
under /dev/serial/by-id/ that names the receiver's adapter, or COM1 ... COM24
(COM1 is /dev/ttyS0). The station's user must be in the group dialout.
[rxcomport]=@PORT@

Frequency program loaded at start-up, exactly 12 characters, from this
folder (start-up). Its calibration file carries the same number: CAL00001.prn
belongs to FRQ00001.CFG. The time table may load other programs.
[frqfile]=@PROGRAM@

Observatory number: stored, not used.
[observatory]=0

Instrument name: in the names of the host log, the FITS files and the
spectral-overview files, and in the FITS header (INSTRUME).
[instrument]=@INSTRUMENT@

One word in the window captions and in the names of the host log, the light
curves and the spectral overviews.
[titlecomment]=LPD

Observatory or institution written into the FITS header (ORIGIN), one word
(Sun_Observatory for two). A line that begins with "not set:" is a comment:
to set the value, write it after the = and delete the words before the [.
@ORIGIN@

Position of the antenna, written into the FITS header: the hemisphere letter
(E or W, N or S), a comma and degrees; the height above sea level in metres.
Not set: not known (the header then says 0).
@LONGITUDE@
@LATITUDE@
@HEIGHT@

Receiver sample clock: 0 software, 1 internal quartz, 2 external 1 MHz.
[clocksource]=1

Seconds of data per FITS file (900: four files an hour). FITS files are
written only with fitsenable 1.
[filetime]=900
[fitsenable]=1

1: a PNG picture beside every FITS file (same name, .png) and the day's
picture <instrument>_<yyyymmdd>_daily.png in the data folder; 0: none.
[quicklook]=1

How those pictures show the data: 0 for the observer, each channel's
background subtracted, the contrast stretched, bad channels grey, burst
candidates boxed and the summed flux under the spectrogram; 1 the values as
recorded, with the receiver's frequency response.
[rawpicture]=0

Focal-plane unit code, the two digits at the end of the FITS and overview
file names (start-up; each time-table entry sets its own).
[focuscode]=1

Measurement mode (0 idle, 1 antenna temperature, 2 calibrated flux, 3 raw
digits, 8 spectral overview): this station has no mode line, because its
time table (scheduler.cfg) sets the mode of each measurement and a mode line
here would put its own mode back every few seconds. A station run by hand
sets its mode with the line "[mmode]=3", written at the very start of a line.

Output folders, relative to this folder (or absolute), each with its closing
"/": FITS files and pictures, host log, light curves, spectral overviews.
[datapath]=data/
[logpath]=log/
[lcpath]=lightcurves/
[ovspath]=overview/

Tuner charge pump: 0 or less selects the low charge-pump current on a tuner
that reports a charge pump; used at the next program load.
[chargepump]=1

Gain of the receiver, 0 ... 255; a change is sent to the receiver within
seconds.
[agclevel]=120

Detector sensitivity in mV per dB (the dB scales of the plots), and the dB
per division of the spectrum window's axis.
[detector_sens]=25.4
[db_scale]=6

1: at start-up, start measuring at the next full minute once the program is
loaded, unless the time table has a measurement in force; 0: only the time
table starts measurements.
[autostart]=0

Process priority at start-up: 0 normal, 1 above normal (nice -5), 2 high
(nice -10), 3 highest (nice -20). Raising it needs root or CAP_SYS_NICE.
[priority]=0

Base address (http:// or https://) of the server that the Help menu's
download items open. Empty: none.
[manualserver]=

Archive upload (start-up): the archive folder, ftp://, ftps://, sftp:// or
https:// (one HTTP PUT per file), ending with "/" and never holding a
password; and the netrc file with the login, readable by the station's user
alone (chmod 600). Every FITS file then waits in upload-outbox/ until the
archive has it. Empty: no upload.
[uploadurl]=
[uploadnetrc]=

File in which the station keeps its figures for a metrics collector, in the
Prometheus text format, replaced whole every 5 s, relative to this folder (or
absolute): for example a .prom file in the folder a node exporter's textfile
collector reads. Empty: none. mervaned --status reads it when the status page
does not answer.
[metricsfile]=@METRICSFILE@

Status page (start-up: a change takes effect when the station starts again):
the TCP port of a small web server showing the station's state (mervaned
--status reads it), and the numeric address it listens on. Empty port: no
server. 127.0.0.1 keeps it to this machine; any other address shows the
station to that network, without a password. This station's port was the
first free one from @FIRSTPORT@ on when it was made.
@HTTPPORT@
[httpbind]=127.0.0.1

Status page names (start-up): host names, separated by commas, under which
the page answers besides IP addresses, localhost and this machine's host
name, e.g. the name a proxy or the LAN gives this PC. Empty: none.
[httpnames]=
)";

// By the rule stated in the text itself, a line that begins with a digit is an entry, so
// rewrapping this text must never move a digit to the start of a line. That is why "2 s before its
// time" stands behind a dash and the example day behind "# ". As it stands, the 00:00:00 line is
// the single entry. Its program name comes from the same placeholder as the [frqfile] line of the
// station file, so both files name the same program.
constexpr std::string_view kScheduleFile = R"(Time table of the station @INSTRUMENT@. It repeats every day and is read
again on every pass, so an edit takes effect within a second. Times are UTC,
whatever time zone the PC is set to.

Every line that begins with a digit is an entry:
  hh:mm:ss,focus code,mode[,frequency program]
with at most two digits per number, a time from 00:00:00 to 23:59:59 and
exactly one character for the mode. Every other line (like this one) is a
comment. Write the entries in time order: an entry after a later one never
fires, and of two entries with the same time only the first does.

What an entry does:
 - 2 s before its time the running measurement is stopped;
 - at its time the mode and focus code take effect, and
     mode 3 (raw digits), 2 (calibrated flux) or 1 (antenna temperature)
       starts a measurement, first loading the program when the line names
       one (a name with "FRQ" in it, from the station folder);
     mode 8 runs a spectral overview, if the station is idle;
     mode 0 starts nothing: the station stays stopped.
At start-up the entry in force (the last one at or before the present time,
else the day's last) is taken up: a measuring entry starts at once.

This station measures all day: its one entry is in force at every hour, so
the station measures in raw digits from its start on (and again after a
short stop at midnight).
00:00:00,01,3,@PROGRAM@

Observing hours: replace the entry above by a day of your own. An example:
measure from 06:00, a spectral overview at noon with focus code 2, measure
again from 12:05 and stop for the night at 18:00. To use it, delete the
entry above and the "# " before each of these four lines.
# 06:00:00,01,3,@PROGRAM@
# 12:00:00,02,8
# 12:05:00,01,3,@PROGRAM@
# 18:00:00,01,0
)";

// The station-file line of a setting the operator may leave for later: the
// setting when a value was given, else a comment that shows where it goes, so
// that a new station's check finds nothing to warn about.
std::string OptionalSettingLine(std::string_view key, std::string_view value) {
  // The key "height" with the value "440" gives "[height]=440"; with an empty value it gives "not
  // set: [height]=". The second form does not begin with "[", so it counts as a comment, and the
  // operator can turn it into a setting by deleting the first words and adding a value.
  std::string line = value.empty() ? "not set: [" : "[";
  line.append(key).append("]=").append(value);
  return line;
}

// `text` with every "@NAME@" replaced by its value, in one pass, so a value
// is never read as a placeholder itself.
std::string Filled(std::string_view text, const NewStationSettings& settings) {
  // These lines are built as named strings because the table below holds only views of them. Built
  // inside the table's initializer, they would be destroyed at the end of that statement and leave
  // the views dangling.
  const std::string origin = OptionalSettingLine("origin", settings.origin);
  const std::string longitude = OptionalSettingLine("longitude", settings.longitude);
  const std::string latitude = OptionalSettingLine("latitude", settings.latitude);
  const std::string height = OptionalSettingLine("height", settings.height);
  const std::string httpPort = OptionalSettingLine("httpport", settings.httpPort);
  const std::string firstPort = std::to_string(kNewStationFirstHttpPort);
  // A name includes both of its "@" signs, so no name is the beginning of another and the order of
  // the table does not matter: "@PORT@" cannot match inside "@HTTPPORT@". The port, instrument,
  // program, metrics file and first port replace just a word, while the other five replace a whole
  // line, key included, because that line may have to become a comment.
  const std::pair<std::string_view, std::string_view> values[] = {
      {"@PORT@", settings.port}, {"@INSTRUMENT@", settings.instrument}, {"@ORIGIN@", origin},
      {"@LONGITUDE@", longitude}, {"@LATITUDE@", latitude},            {"@HEIGHT@", height},
      {"@PROGRAM@", kNewStationProgram},        {"@HTTPPORT@", httpPort},
      {"@METRICSFILE@", kNewStationMetricsFile}, {"@FIRSTPORT@", firstPort},
  };
  std::string filled;
  // Start of the template text that has not been copied yet; everything before it is already in
  // the result or was a replaced placeholder.
  std::size_t from = 0;
  // For the line "[rxcomport]=@PORT@", taken on its own, the sign is found at 12: the 12
  // characters before it are copied, the port is appended, and the search goes on at 12 + 6 = 18,
  // behind the closing "@".
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', from)) {
    filled.append(text.substr(from, at - from));
    // Assumes for now that this "@" opens no placeholder. The step of one also guarantees that the
    // search moves on when no name matches.
    from = at + 1;
    const std::string_view rest = text.substr(at);
    for (const auto& [name, value] : values) {
      if (!rest.starts_with(name)) continue;
      filled.append(value);
      from = at + name.size();
      break;
    }
    // A match moves the position on by the whole name, which is longer than one character, so an
    // unchanged position means that nothing matched. The "@" is then kept as ordinary text, and
    // the characters behind it are copied by the next round or by the final append. An unknown
    // name is therefore left standing in the file rather than reported.
    if (from == at + 1) filled += '@';
  }
  // The text behind the last "@", or the whole template when it holds none.
  filled.append(text.substr(from));
  return filled;
}

}  // namespace

// Empty values for the port or the instrument leave their keys with nothing after the "=", since
// these two have no "not set:" form; the other optional settings become comments.
std::string StationFileText(const NewStationSettings& settings) { return Filled(kStationFile, settings); }

// Of all the settings, this template uses just the instrument name, next to the fixed program
// name. The other values may be empty here without changing the result.
std::string ScheduleFileText(const NewStationSettings& settings) { return Filled(kScheduleFile, settings); }
