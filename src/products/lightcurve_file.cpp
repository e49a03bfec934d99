#include "products/lightcurve_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/format_text.h"
#include "base/version.h"

namespace {

constexpr float kLowestDecade = 0.43f;
constexpr float kHighestDecade = 5.65f;
constexpr float kLowestFlux = -10.0f;
constexpr float kHighestFlux = 10000.0f;

bool FileIsNew(const std::string& fileName) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  return error || size == 0;
}

}  // namespace

std::string LightcurveFileName(std::string_view lcpath, LightcurveKind kind, const ClockSnapshot& snapshot,
                               std::string_view titlecomment) {
  const char* kindText = kind == LightcurveKind::SFU ? "SFU" : "ADU";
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

float LightcurveFlux(float sum, std::int32_t count, std::int32_t sampleDivisor, const CalibrationRecord& record,
                     std::int32_t mark) {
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

bool LightcurveFile::SaveLightcurves(const std::string& fileName, std::string_view header, std::string_view row) {
  headerNeeded = FileIsNew(fileName);
  std::FILE* file = std::fopen(fileName.c_str(), "a");
  if (file == nullptr) return false;
  bool written = true;
  if (headerNeeded) {
    written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    if (written) headerNeeded = false;
  }
  written = written && std::fwrite(row.data(), 1, row.size(), file) == row.size();
  return std::fclose(file) == 0 && written;
}
