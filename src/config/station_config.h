#pragma once
// The settings of one station, as read from "mervane.cfg". Fields carry the
// names of their keys.
//
// A read fills a fresh copy, which then replaces the set in force as a whole
// (SettingsSnapshot): a set once in force is never changed, so any thread
// may read the one it holds. [frqfile], [focuscode], [mmode] and [autostart]
// are read over the operating values in force (so an absent key keeps them)
// and handed on to the station's operating state, where they are read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"

struct StationConfig {
  // COM1..COM24, or a device path such as a /dev/serial/by-id/ link: room
  // for the longest path the system can open (PATH_MAX without the NUL).
  FixedText<4095> rxcomport;
  FixedText<79> frqfile{"no file sel."};   // frequency program loaded first, from the working folder
  std::uint32_t observatory = 0;
  FixedText<79> instrument;
  FixedText<80> titlecomment{"LPD"};
  FixedText<79> origin;
  char longitudeCode = 0;  // 'E' or 'W'
  float longitude = 0.0f;  // degrees
  char latitudeCode = 0;   // 'N' or 'S'
  float latitude = 0.0f;   // degrees
  float height = 0.0f;     // metres above sea level
  std::uint32_t clocksource = 0;           // 0 software, 1 internal quartz, 2 external 1 MHz
  std::uint32_t filetime = 0;              // seconds per FITS file
  std::uint32_t focuscode = 0;
  char mmode = '0';
  std::uint32_t fitsenable = 0;                // FITS files only when 1
  std::uint32_t quicklook = 1;                 // a picture beside every FITS file, and the day's picture, when 1
  std::uint32_t rawpicture = 0;                // those pictures as recorded when 1, else background subtracted
  FixedText<120> datapath;
  FixedText<120> logpath;
  FixedText<120> lcpath;
  FixedText<120> ovspath;
  std::int32_t chargepump = 1;
  std::uint32_t agclevel = 100;            // tuner gain (PWM value)
  float detector_sens = 25.4f;                 // mV per dB
  std::uint32_t db_scale = 6;                  // dB per axis division
  std::int32_t autostart = 0;
  std::uint32_t priority = 0;                  // parsed on every read, applied at start-up only
  FixedText<120> manualserver;                 // base address of the manual server, empty = none
  // The archive folder the data files are sent to (ftp://, ftps://, sftp://
  // or https://, ending with '/'; empty = no upload) and the netrc file with
  // its credentials. Taken at start-up only: the uploader is set up once.
  FixedText<255> uploadurl;
  FixedText<255> uploadnetrc;
  // File the station keeps its figures in for a metrics collector (Prometheus
  // text format), relative to the station folder; empty = none.
  FixedText<4095> metricsfile;
  // The status page: the TCP port it listens on (0 = no status server) and
  // the numeric IPv4 or IPv6 address it binds. Taken at start-up only: the
  // server is set up once.
  std::uint16_t httpport = 0;
  FixedText<45> httpbind{"127.0.0.1"};  // INET6_ADDRSTRLEN without the NUL
  // Host names, comma-separated, under which the status page answers besides
  // IP addresses, localhost and this machine's host name. Start-up only.
  FixedText<255> httpnames;

  // Fixed values of the system.
  static constexpr int kYtRingLength = 1000;
  static constexpr int kXyRingLength = 2000;
  static constexpr int kXyzRingLength = 20000;
  static constexpr int kMainTimerInterval = 60;    // ms
  static constexpr int kHaltWaitBudget = 1000;     // ms per sweep period
  static constexpr float kBand1Limit = 171.0f;     // MHz
  static constexpr float kBand2Limit = 450.0f;     // MHz
};

// One line of the station file that the station does not take as it is
// written: a key it does not know, a key it never finds (wrong case, blanks),
// a value that does not read or lies outside its range, text after a value,
// a folder without its closing '/'. The station goes on with what it keeps;
// the finding says what that is.
struct StationFileFinding {
  std::size_t line = 0;  // 1-based
  std::string key;       // the setting concerned, lower case without brackets; empty for an unknown key
  std::string text;      // what is wrong and what the station does instead, without file name and line
  // The value was refused as unsafe (a file name part holding '/' or ".."):
  // the station check counts it as a failure, though the station records on.
  bool unsafe = false;

  bool operator==(const StationFileFinding&) const = default;
};

struct StationFileRead {
  bool opened = false;      // false: the file could not be opened (fields unchanged)
  bool missing = false;     // nothing stands at the file's name
  std::string refusal;      // why it was not opened ("is a FIFO, not a plain file"); empty when it was
  std::size_t cutLine = 0;  // 1-based number of the over-long line that ended the reading; 0 = none
  std::uint64_t digest = 0;  // of the text read: another digest, another file
  std::vector<StationFileFinding> findings;  // in line order; the same for a start-up and a periodic read
};

// Reads "mervane.cfg" (or `file`) into `config` following the station file's
// rules: lines of at most 239 characters, keys found in a lower-case copy,
// values taken only with the exact lower-case key at the line start. With
// `atStartup` false the start-up-only keys (rxcomport, frqfile, focuscode,
// uploadurl, uploadnetrc, httpport, httpbind, httpnames) are not taken (their lines
// are still looked at).
// `priority` is reset to 0 before the read. A value that does not read, or
// a gain level, clock source, FITS or picture switch, priority or status
// page port outside its range, a status page address that is no numeric
// address, or status page names that are no host names, leaves the setting
// as it was.
StationFileRead ParseStationConfig(const std::filesystem::path& file, StationConfig& config, bool atStartup);

// The host names of [httpnames], one each.
std::vector<std::string> StatusPageNames(const StationConfig& config);

// "$HST:" texts for the host log, one per finding, naming `fileName` and the line.
std::vector<std::string> StationFileFindingMessages(std::string_view fileName, const StationFileRead& read);
