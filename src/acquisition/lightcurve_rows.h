#pragma once
// The light-curve row that closes when the accumulator has gathered its
// count of samples: the averages (or flux densities) of the program's
// light-curve channels, taken on the station thread from the decoder's
// accumulator and handed to the recorder as one value.
#include <optional>

#include "config/frequency_program.h"
#include "acquisition/measurement_buffers.h"
#include "products/measured_values.h"

// The row of `acc` stamped `time`, or none when it counted no sample (a
// program change can make a row due before any sample was counted). The
// kind (SFU with a calibration in mode '2', else ADU) is chosen once per
// row, so values and file name always agree.
std::optional<LightcurveRowDue> ClosedLightcurveRow(const LightcurveAccumulator& acc, const FrequencyProgram& program,
                                                    const CalibrationTable& calibration, int sampleDivisor, char mode,
                                                    float time);
