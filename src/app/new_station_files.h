#pragma once
// The text of a new station's own files: a "mervane.cfg" that sets every
// setting with a comment on its meaning, and a "scheduler.cfg" that measures
// all day, with an example day of observing hours the operator can take up.
//
// Pure functions of the values the operator gave, any thread.
#include <cstdint>
#include <string>

// The values of a new station, each as it is written after its key (already
// checked: one word, no line end). An empty value leaves the setting at its
// default.
struct NewStationSettings {
  std::string port;        // [rxcomport]
  std::string instrument;  // [instrument]
  std::string origin;      // [origin]
  std::string longitude;   // [longitude], "E,8.11"
  std::string latitude;    // [latitude], "N,47.37"
  std::string height;      // [height], metres
  std::string httpPort;    // [httpport]; empty: no status page
};

// Where a new station's status page is looked for: the first port from here
// on that is free on 127.0.0.1 when the station is made.
inline constexpr std::uint16_t kNewStationFirstHttpPort = 8470;
inline constexpr unsigned kNewStationHttpPortsTried = 100;
// The metrics file a new station keeps in its folder.
inline constexpr char kNewStationMetricsFile[] = "mervane.prom";

// The frequency program the new station loads, and its calibration file.
inline constexpr char kNewStationProgram[] = "FRQ00001.CFG";
inline constexpr char kNewStationCalibration[] = "CAL00001.prn";

// The output folders the station file names, each with its closing '/'.
inline constexpr const char* kNewStationFolders[] = {"data/", "log/", "lightcurves/", "overview/"};

std::string StationFileText(const NewStationSettings& settings);
std::string ScheduleFileText(const NewStationSettings& settings);
