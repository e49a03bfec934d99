// The light-curve row: when the accumulator has gathered its count of
// samples, the averages (or flux densities) of the light-curve channels go
// as one row into the day's light-curve file.
#include <algorithm>

#include "station/station.h"

LightcurveKind Station::lightcurveKind() const {
  return calibration_.calibrationLoaded && operating_.mode() == '2' ? LightcurveKind::SFU : LightcurveKind::ADU;
}

float Station::LightcurveFlux(int k) const {
  const LightcurveChannel& channel = program_.lightcurveChannels[static_cast<std::size_t>(k)];
  // The calibration file lists the channels in the reverse of the sweep order.
  const int r = program_.channelsPerSweep - 1 - channel.sweepPosition;
  static const CalibrationRecord kNoRecord{};  // a channel outside the sweep has no calibration: 0 sfu
  const CalibrationRecord& record =
      r >= 0 && r < CalibrationTable::kMaxRecords ? calibration_.records[static_cast<std::size_t>(r)] : kNoRecord;
  const LightcurveAccumulator& acc = buffers_.lightcurve;
  return ::LightcurveFlux(acc.sums[static_cast<std::size_t>(k)], acc.counts[static_cast<std::size_t>(k)],
                          decoder_.sampleDivisor(), record, channel.mark);
}

void Station::lightcurveRowDue() {
  const LightcurveAccumulator& acc = buffers_.lightcurve;
  // A program change can make a row due before any sample was counted: such
  // a row would have no mean to show. The decoder clears the sums all the same.
  if (acc.count <= 0) return;
  const LightcurveKind kind = lightcurveKind();
  LightcurveValues values{};
  for (std::size_t k = 0; k < values.size(); ++k) {
    values[k] =
        kind == LightcurveKind::SFU ? LightcurveFlux(static_cast<int>(k)) : acc.Mean(k);
  }
  SaveLightcurves(clockSnapshot_.decimalHours, values, kind);
}

void Station::SaveLightcurves(float time, const LightcurveValues& values, LightcurveKind kind) {
  LightcurveValues frequencies{};
  for (std::size_t k = 0; k < frequencies.size(); ++k) frequencies[k] = program_.lightcurveChannels[k].frequency;
  // A folder that has come back takes the row again. Otherwise the writer is
  // given the folder as configured and checks it itself at the moment of the
  // row, so the first row after the folder vanished lands in the working folder.
  FolderMissing(OutputFolder::Lightcurve);
  const std::optional<std::string>& reportedMissing = watched_[static_cast<int>(OutputFolder::Lightcurve)].missing;
  const std::string folder = reportedMissing ? *reportedMissing : settings().lcpath.str();
  const LightcurveWrite write =
      lightcurveFile_.Append(folder, LightcurveFileName("", kind, clockSnapshot_, settings().titlecomment.view()),
                            LightcurveHeader(frequencies, settings().agclevel), LightcurveRow(time, values));
  for (const std::string& message : write.hostMessages) HostMessage(message);
  if (!write.written) return;
  const std::pair written(std::filesystem::absolute(write.fileName), DayNumber(clockSnapshot_));
  if (std::find(lightcurvePaths_.begin(), lightcurvePaths_.end(), written) == lightcurvePaths_.end()) {
    lightcurvePaths_.push_back(written);
  }
}
