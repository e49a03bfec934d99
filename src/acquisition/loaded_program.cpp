/*
 * Copies a program and its calibration table member by member, reading atomics through load(). A
 * member added to either struct must be added here too, or the target keeps its old value.
 */
#include "acquisition/loaded_program.h"

void CopyProgram(const FrequencyProgram& from, FrequencyProgram& to) {
  to.programNumber = from.programNumber;
  to.channelsPerSweep = from.channelsPerSweep.load();
  to.sweepsPerSecond = from.sweepsPerSecond.load();
  to.externalLo = from.externalLo;
  to.channelFrequency = from.channelFrequency;
  to.tunerFrequency = from.tunerFrequency;
  to.lightcurveChannels = from.lightcurveChannels;
  to.lightcurveChannelCount = from.lightcurveChannelCount.load();
}

void CopyCalibration(const CalibrationTable& from, CalibrationTable& to) {
  to.records = from.records;
  to.calibrationLoaded = from.calibrationLoaded.load();
}
