#pragma once
// The text of a new station's own files: a "mervane.cfg" that sets every
// setting with a comment on its meaning, and a "scheduler.cfg" that measures
// all day, with an example day of observing hours the operator can take up.
//
// Pure functions of the values the operator gave, any thread.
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
};

// The frequency program the new station loads, and its calibration file.
inline constexpr char kNewStationProgram[] = "FRQ00001.CFG";
inline constexpr char kNewStationCalibration[] = "CAL00001.prn";

// The output folders the station file names, each with its closing '/'.
inline constexpr const char* kNewStationFolders[] = {"data/", "log/", "lightcurves/", "overview/"};

std::string StationFileText(const NewStationSettings& settings);
std::string ScheduleFileText(const NewStationSettings& settings);
