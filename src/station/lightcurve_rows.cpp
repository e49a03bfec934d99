// The light-curve row: when the accumulator has gathered its count of
// samples, the averages (or flux densities) of the light-curve channels go
// as one row into the day's light-curve file.
#include <algorithm>

#include "base/format_text.h"
#include "station/station.h"

LightcurveKind Station::lightcurveKind() const {
  return calibration.calibrationLoaded && config.mmode == '2' ? LightcurveKind::SFU : LightcurveKind::ADU;
}

float Station::LightcurveFlux(int k) const {
  const LightcurveChannel& channel = program.lightcurveChannels[static_cast<std::size_t>(k)];
  // The calibration file lists the channels in the reverse of the sweep order.
  const int r = program.channelsPerSweep - 1 - channel.sweepPosition;
  static const CalibrationRecord kNoRecord{};  // a channel outside the sweep has no calibration: 0 sfu
  const CalibrationRecord& record =
      r >= 0 && r < CalibrationTable::kMaxRecords ? calibration.records[static_cast<std::size_t>(r)] : kNoRecord;
  const LightcurveAccumulator& acc = buffers.lightcurve;
  return ::LightcurveFlux(acc.sums[static_cast<std::size_t>(k)], acc.counts[static_cast<std::size_t>(k)],
                          decoder.sampleDivisor(), record, channel.mark);
}

void Station::lightcurveRowDue() {
  const LightcurveAccumulator& acc = buffers.lightcurve;
  // A program change can make a row due before any sample was counted: such
  // a row would have no mean to show. The decoder clears the sums all the same.
  if (acc.count <= 0) return;
  const LightcurveKind kind = lightcurveKind();
  LightcurveValues values{};
  for (std::size_t k = 0; k < values.size(); ++k) {
    values[k] =
        kind == LightcurveKind::SFU ? LightcurveFlux(static_cast<int>(k)) : acc.Mean(k);
  }
  SaveLightcurves(clockSnapshot.decimalHours, values, kind);
}

void Station::SaveLightcurves(float time, const LightcurveValues& values, LightcurveKind kind) {
  LightcurveValues frequencies{};
  for (std::size_t k = 0; k < frequencies.size(); ++k) frequencies[k] = program.lightcurveChannels[k].frequency;
  const bool folderMissing = FolderMissing(OutputFolder::Lightcurve);
  const std::string name = LightcurveFileName(config.lcpath.view(), kind, clockSnapshot, config.titlecomment.view());
  if (!lightcurveFile.SaveLightcurves(name, LightcurveHeader(frequencies, config.agclevel),
                                      LightcurveRow(time, values))) {
    HostMessage("$HST:Error writing lightcurve");
    return;
  }
  const std::pair written(std::filesystem::absolute(name), DayNumber(clockSnapshot));
  if (std::find(lightcurvePaths_.begin(), lightcurvePaths_.end(), written) == lightcurvePaths_.end()) {
    lightcurvePaths_.push_back(written);
  }
  // Rows go to one file all day: it is named once when it lands in the working folder.
  if (!folderMissing) {
    lightcurveFallbackReported_.clear();
  } else if (name != lightcurveFallbackReported_) {
    HostMessage(FormatText("$HST:Light curve path missing: %s written to the working folder", name.c_str()));
    lightcurveFallbackReported_ = name;
  }
}
