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

  // Fixed values of the system.
  static constexpr int kYtRingLength = 1000;
  static constexpr int kXyRingLength = 2000;
  static constexpr int kXyzRingLength = 20000;
  static constexpr int kMainTimerInterval = 60;    // ms
  static constexpr int kHaltWaitBudget = 1000;     // ms per sweep period
  static constexpr float kBand1Limit = 171.0f;     // MHz
  static constexpr float kBand2Limit = 450.0f;     // MHz
};

// Reads "mervane.cfg" (or `file`) into `config` following the station file's
// rules: lines of at most 239 characters, keys found in a lower-case copy,
// values taken only with the exact lower-case key at the line start. With
// `atStartup` false the start-up-only keys (rxcomport, frqfile, focuscode)
// are not taken. `priority` is reset to 0 before the read.
struct StationFileRead {
  bool opened = false;      // false: the file could not be opened (fields unchanged)
  std::size_t cutLine = 0;  // 1-based number of the over-long line that ended the reading; 0 = none
};
StationFileRead ParseStationConfig(const std::filesystem::path& file, StationConfig& config, bool atStartup);
