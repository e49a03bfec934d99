/*
 * Builds the name, header and rows of a daily text file of ten light curves, computes their
 * calibrated flux, and appends rows to disk. The text functions and LightcurveFlux keep no state;
 * LightcurveFile::Append remembers what it has reported, so a refused name or a missing folder is
 * not announced for every row. It opens the file anew on each call and hands its messages back to
 * the caller.
 */
#include "products/lightcurve_file.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include "base/append_file.h"
#include "base/format_text.h"
#include "base/version.h"

namespace {

constexpr float kLowestDecade = 0.43f;
constexpr float kHighestDecade = 5.65f;
constexpr float kLowestFlux = -10.0f;
constexpr float kHighestFlux = 10000.0f;

bool FolderExists(std::string_view folder) {
  std::error_code error;
  // The error_code form does not throw; a folder that cannot be examined counts as missing.
  return std::filesystem::is_directory(std::filesystem::path(folder), error);
}

}  // namespace

std::string LightcurveFileName(std::string_view lcpath, LightcurveKind kind, const ClockSnapshot& snapshot,
                               std::string_view titlecomment) {
  const char* kindText = kind == LightcurveKind::SFU ? "SFU" : "ADU";
  // The precision arguments are needed because a string_view need not end in a zero byte.
  return FormatText("%.*sLC%04u%02u%02u_%s_%.*s.txt", int(lcpath.size()), lcpath.data(), unsigned(snapshot.year),
                    unsigned(snapshot.month), unsigned(snapshot.day), kindText, int(titlecomment.size()),
                    titlecomment.data());
}

std::string LightcurveHeader(const LightcurveValues& f, std::uint32_t agclevel) {
  return FormatText(
      "Time_UT,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%6.3fMHz,%s,pwm=%i\n",
      f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], kVersionText, static_cast<int>(agclevel));
}

std::string LightcurveRow(float decimalHours, const LightcurveValues& v) {
  return FormatText("%8.4f,%9.3f,%9.3f,%9.3f,%9.3f,%9.3f,%9.3f,%9.3f,%9.3f,%9.3f,%9.3f\n", decimalHours, v[0], v[1],
                    v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

// Averages, undoes the log scale and calibrates: sum 3000, count 10 and divisor 2 give digit 150;
// with c2 = 0, c3 = 75, c4 = 1 and c5 = 0 that is 2 decades and flux 100. A mark of 0 or less
// gives 0 whatever the digit.
float LightcurveFlux(float sum, std::int32_t count, std::int32_t sampleDivisor, const CalibrationRecord& record,
                     std::int32_t mark) {
  if (count <= 0) return 0.0f;
  const float digit = sum / static_cast<float>(count) / static_cast<float>(sampleDivisor);
  float decade = (digit - record.c2) / record.c3;
  if (!(decade >= kLowestDecade)) decade = kLowestDecade;  // also an undefined quotient
  if (decade > kHighestDecade) decade = kHighestDecade;
  const float power = std::pow(10.0f, decade);
  float flux = (power - record.c5) * record.c4;
  if (!(flux >= kLowestFlux)) flux = kLowestFlux;
  if (flux > kHighestFlux) flux = kHighestFlux;
  return mark > 0 ? flux : 0.0f;
}

LightcurveWrite LightcurveFile::Append(std::string_view folder, const std::string& name, std::string_view header,
                                       std::string_view row) {
  LightcurveWrite result;
  const bool folderMissing = !folder.empty() && !FolderExists(folder);
  // No separator is added, so a folder has to bring its own final '/'.
  const std::string asked = folderMissing ? name : std::string(folder) + name;
  AppendFile file = AppendFile::Open(asked);
  result.fileName = file.fileName();
  // Compared with the last refused name, so the same refusal is reported once and not on every
  // row.
  if (!file.refusedReason().empty() && asked != refusalReported_) {
    refusalReported_ = asked;
    result.hostMessages.push_back({LogLevel::kWarning,
                                   FormatText("$HST:Lightcurve file %s %s: rows go to %s", asked.c_str(),
                                              file.refusedReason().c_str(), file.fileName().c_str())});
  }
  // The file's size decides, so a restart on the same day adds rows without a second header.
  headerNeeded = !file.isOpen() || file.size() == 0;
  std::string text;
  if (headerNeeded) text.append(header);
  text.append(row);
  // The row counts as written only once the close succeeds too; a failure skips the steps after
  // it.
  result.written = file.isOpen() && file.AppendWhole(text) && file.Close();
  if (!result.written) {
    if (outage_.Failed()) {
      result.hostMessages.push_back({LogLevel::kError, FormatText("$HST:Error writing lightcurve %s: %s",
                                                                  result.fileName.c_str(),
                                                                  std::strerror(file.error()))});
    }
    return result;
  }
  headerNeeded = false;
  if (const std::uint32_t lost = outage_.Succeeded()) {
    result.hostMessages.push_back({LogLevel::kWarning, FormatText("$HST:Lightcurve written again to %s, %u rows lost",
                                                                  result.fileName.c_str(), unsigned(lost))});
  }
  // Rows go to one file all day: it is named once when it lands in the working folder.
  if (!folderMissing) {
    // Forgetting the name lets a folder that vanishes again be reported again, even for the same
    // file.
    fallbackReported_.clear();
  } else if (result.fileName != fallbackReported_) {
    fallbackReported_ = result.fileName;
    result.hostMessages.push_back(
        {LogLevel::kWarning,
         FormatText("$HST:Light curve path missing: %s written to the working folder", result.fileName.c_str())});
  }
  return result;
}
