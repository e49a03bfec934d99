/*
 * Checks that clearing the display rings zeroes them in place, while releasing the buffers leaves
 * the rings and the spectrogram empty.
 */
#include "station/measurement_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(MeasurementBuffers, ClearingEmptiesEveryRingAndResetsEveryPosition) {
  MeasurementBuffers buffers;
  buffers.AllocateDisplayRings();
  DisplayRings& r = buffers.rings;
  // Index 1999 is the last of the 2000 elements in xy, so a clear that stops short of the end is
  // caught.
  r.xy[1999] = 5;
  r.yt[999] = 6;
  r.xyz[19999] = 7;
  r.xyWrite = 3;
  r.ytWrite = 4;
  r.xyzWrite = 5;
  r.xyRead = 6;
  r.xyzRead = 7;
  buffers.ClearDisplayRings();
  EXPECT_TRUE(std::all_of(r.xy.begin(), r.xy.end(), [](int v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(r.yt.begin(), r.yt.end(), [](int v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(r.xyz.begin(), r.xyz.end(), [](int v) { return v == 0; }));
  // The positions were set to 3, 4, 5, 6 and 7, so a single one left as it was makes the sum
  // nonzero.
  EXPECT_EQ(r.xyWrite + r.ytWrite + r.xyzWrite + r.xyRead + r.xyzRead, 0);
  EXPECT_EQ(r.xy.size(), 2000u) << "clearing keeps the rings";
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
