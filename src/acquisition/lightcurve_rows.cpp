/*
 * Turns the running light-curve sums into one finished row. The kind is settled first; then each
 * channel gets either its plain mean or, through ChannelFlux, a flux computed from the raw sum and
 * count with that channel's calibration record. The accumulator is only read here, so emptying it
 * for the next row is left to the caller.
 */
#include "acquisition/lightcurve_rows.h"

namespace {

float ChannelFlux(const LightcurveAccumulator& acc, const FrequencyProgram& program,
                  const CalibrationTable& calibration, int sampleDivisor, std::size_t k) {
  const LightcurveChannel& channel = program.lightcurveChannels[k];
  // The calibration file lists the channels in the reverse of the sweep order.
  const int r = program.channelsPerSweep - 1 - channel.sweepPosition;
  static const CalibrationRecord kNoRecord{};  // a channel outside the sweep has no calibration: 0 sfu
  // With 200 channels per sweep, position 0 reads record 199 and position 199 reads record 0;
  // position 200 gives -1 and falls back to kNoRecord.
  const CalibrationRecord& record =
      r >= 0 && r < CalibrationTable::kMaxRecords ? calibration.records[static_cast<std::size_t>(r)] : kNoRecord;
  return LightcurveFlux(acc.sums[k], acc.counts[k], sampleDivisor, record, channel.mark);
}

}  // namespace

std::optional<LightcurveRowDue> ClosedLightcurveRow(const LightcurveAccumulator& acc, const FrequencyProgram& program,
                                                    const CalibrationTable& calibration, int sampleDivisor, char mode,
                                                    float time) {
  // This count follows record 0 alone, so samples in other records do not make a row.
  if (acc.count <= 0) return std::nullopt;
  LightcurveRowDue row;
  row.time = time;
  row.kind = calibration.calibrationLoaded && mode == '2' ? LightcurveKind::SFU : LightcurveKind::ADU;
  for (std::size_t k = 0; k < row.values.size(); ++k) {
    row.values[k] =
        row.kind == LightcurveKind::SFU ? ChannelFlux(acc, program, calibration, sampleDivisor, k) : acc.Mean(k);
    row.frequencies[k] = program.lightcurveChannels[k].frequency;
  }
  return row;
}
