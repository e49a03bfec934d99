#include "acquisition/measurement_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

TEST(MeasurementBuffers, ClearingEmptiesEveryRingAndResetsEveryPosition) {
  MeasurementBuffers buffers;
  buffers.AllocateDisplayRings();
  DisplayRings& r = buffers.rings;
  r.xy[1999] = 5;
  r.yt[999] = 6;
  r.xyz[19999] = 7;
  r.xyWrite = 3;
  r.ytWrite = 4;
  r.xyzWrite = 5;
  buffers.ClearDisplayRings();
  EXPECT_TRUE(std::all_of(r.xy.begin(), r.xy.end(), [](int v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(r.yt.begin(), r.yt.end(), [](int v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(r.xyz.begin(), r.xyz.end(), [](int v) { return v == 0; }));
  EXPECT_EQ(r.xyWrite + r.ytWrite + r.xyzWrite, 0);
  EXPECT_EQ(r.xy.size(), 2000u) << "clearing keeps the rings";
}

TEST(MeasurementBuffers, TheXyRingGivesTheRawValueOfTheNewestSamplesOfTheXyzRing) {
  MeasurementBuffers buffers;
  buffers.AllocateDisplayRings();
  DisplayRings& r = buffers.rings;
  // 20500 samples, each written to both rings as the decoder does: the XYZ
  // ring has wrapped once, the XY ring ten times.
  for (int n = 0; n < 20500; ++n) {
    r.xy[r.xyWrite] = n;
    r.xyWrite = (r.xyWrite + 1) % 2000;
    r.xyz[r.xyzWrite] = static_cast<std::uint8_t>(n);
    r.xyzWrite = (r.xyzWrite + 1) % 20000;
  }
  EXPECT_EQ(r.rawValueOf(499), 20499) << "the newest sample";
  EXPECT_EQ(r.rawValueOf(0), 20000);
  EXPECT_EQ(r.rawValueOf(18500), 18500) << "the oldest the XY ring still holds";
  EXPECT_EQ(r.rawValueOf(18499), std::nullopt);
  EXPECT_EQ(r.rawValueOf(500), std::nullopt) << "the oldest of the XYZ ring";
  EXPECT_EQ(r.rawValueOf(-1), std::nullopt);
  EXPECT_EQ(r.rawValueOf(20000), std::nullopt);
}

TEST(MeasurementBuffers, ReleaseFreesEverything) {
  MeasurementBuffers buffers;
  buffers.AllocateDisplayRings();
  buffers.AllocateSpectrogram(720000);
  EXPECT_EQ(buffers.spectrogram.size(), 720000u);
  buffers.ReleaseAll();
  EXPECT_TRUE(buffers.spectrogram.empty());
  EXPECT_TRUE(buffers.rings.xy.empty() && buffers.rings.yt.empty() && buffers.rings.xyz.empty() &&
              buffers.rings.channelBackground.empty());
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
  EXPECT_EQ(acc.Mean(2), 0.0f);
  acc.Clear();
  EXPECT_EQ(acc.count, 0);
  EXPECT_EQ(acc.counts[1], 0);
  EXPECT_EQ(acc.Mean(1), 0.0f);
}
