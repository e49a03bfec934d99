/*
 * Checks that releasing the spectrogram buffer empties it, and that the light-curve accumulator
 * averages a record over its own number of samples.
 */
#include "acquisition/measurement_buffers.h"

#include <gtest/gtest.h>


TEST(MeasurementBuffers, ReleaseFreesEverything) {
  MeasurementBuffers buffers;
  buffers.AllocateSpectrogram(720000);
  EXPECT_EQ(buffers.spectrogram.size(), 720000u);
  buffers.ReleaseSpectrogram();
  EXPECT_TRUE(buffers.spectrogram.empty());
}

TEST(LightcurveAccumulator, EachValueIsTheMeanOfTheSamplesItHolds) {
  LightcurveAccumulator acc;
  // Records that hold different numbers of samples: record 0 three,
  // record 1 two, record 2 none.
  for (const float v : {10.0f, 20.0f, 30.0f}) acc.Add(0, v);
  for (const float v : {699.0f, 701.0f}) acc.Add(1, v);
  EXPECT_EQ(acc.count, 3) << "record 0 paces the rows";
  EXPECT_FLOAT_EQ(acc.Mean(0), 20.0f);
  EXPECT_FLOAT_EQ(acc.Mean(1), 700.0f);
  // A record without samples has a mean of 0, not the result of a division by zero; Clear brings
  // record 1 back to that.
  EXPECT_EQ(acc.Mean(2), 0.0f);
  acc.Clear();
  EXPECT_EQ(acc.count, 0);
  EXPECT_EQ(acc.counts[1], 0);
  EXPECT_EQ(acc.Mean(1), 0.0f);
}
