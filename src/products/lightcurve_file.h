#pragma once
// The daily light-curve files: one text file per day and kind, raw digits
// ("ADU") or, with a calibration in force, solar flux units ("SFU"). The
// first line names the frequencies of the ten light-curve columns; every
// further line is one averaging interval: the time of day in decimal hours
// and ten values.
//
// A row opens the file, appends and closes it again, so nothing stays open
// between rows and a crash loses at most the row being written. station thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/log_level.h"
#include "base/outage.h"
#include "config/frequency_program.h"

using LightcurveValues = std::array<float, FrequencyProgram::kMaxLightcurveChannels>;

enum class LightcurveKind { ADU, SFU };

// "%sLC%04u%02u%02u_SFU_%s.txt" or "..._ADU_%s.txt": the folder prefix as set,
// the snapshot's date, the title comment.
std::string LightcurveFileName(std::string_view lcpath, LightcurveKind kind, const ClockSnapshot& snapshot,
                               std::string_view titlecomment);
// "Time_UT,%6.3fMHz,...(ten),%s,pwm=%i\n" with the version text and the gain level.
std::string LightcurveHeader(const LightcurveValues& frequencies, std::uint32_t agclevel);
// "%8.4f,%9.3f,...(ten)\n"
std::string LightcurveRow(float decimalHours, const LightcurveValues& values);

// Flux density in sfu of one light-curve channel: its mean digit (sum / count
// / sampleDivisor) through the channel's calibration record, the decade
// exponent held within 0.43 … 5.65 and the flux within -10 … 10000. A channel
// whose mark is not above 0, or that holds no sample (`count` 0), gives 0.
float LightcurveFlux(float sum, std::int32_t count, std::int32_t sampleDivisor, const CalibrationRecord& record,
                     std::int32_t mark);

// What became of one row, and what the host log is to say about it.
struct LightcurveWrite {
  bool written = false;
  std::string fileName;  // the file the row went to, or was meant for
  // Each said once: a write outage beginning or ending, a missing folder,
  // a name that is not a plain file.
  std::vector<LevelledText> hostMessages;
};

class LightcurveFile {
 public:
  // Appends `row` to the file `name` in `folder` (a prefix ending with the
  // directory separator; empty = the working folder), with `header` first
  // when the file is new (absent, or empty after an earlier failed attempt).
  // Header and row go in one write and are cut back when it fails, so the
  // file only ever holds whole rows. A folder that is missing at the moment
  // of the row sends it to the working folder; a name that is not a plain
  // file sends it to a fresh file beside it.
  LightcurveWrite Append(std::string_view folder, const std::string& name, std::string_view header,
                         std::string_view row);

  // Raised at midnight; every row decides afresh from the file itself.
  bool headerNeeded = false;

 private:
  Outage outage_;
  std::string fallbackReported_;  // file last named as written to the working folder
  std::string refusalReported_;   // name last reported as not a plain file
};
