#include "acquisition/measurement_buffers.h"

#include <algorithm>

void MeasurementBuffers::AllocateDisplayRings() {
  rings.yt.assign(StationConfig::kYtRingLength, 0);
  rings.xy.assign(StationConfig::kXyRingLength, 0);
  rings.channelBackground.assign(StationConfig::kXyRingLength, 0.0f);
  rings.xyz.assign(StationConfig::kXyzRingLength, 0);
  rings.xyzPosition.assign(StationConfig::kXyzRingLength, kUnwrittenPosition);
  rings.xyWrite = rings.ytWrite = rings.xyzWrite = 0;
}

void MeasurementBuffers::ClearDisplayRings() {
  std::fill(rings.xy.begin(), rings.xy.end(), 0);
  std::fill(rings.yt.begin(), rings.yt.end(), 0);
  std::fill(rings.xyz.begin(), rings.xyz.end(), 0);
  std::fill(rings.xyzPosition.begin(), rings.xyzPosition.end(), kUnwrittenPosition);
  rings.xyWrite = rings.ytWrite = rings.xyzWrite = 0;
}

std::optional<std::int32_t> DisplayRings::rawValueOf(int xyzSlot) const {
  const int xyzLength = static_cast<int>(xyz.size());
  const int xyLength = static_cast<int>(xy.size());
  if (xyzSlot < 0 || xyzSlot >= xyzLength || xyLength == 0) return std::nullopt;
  const int age = (xyzWrite - 1 - xyzSlot + 2 * xyzLength) % xyzLength;  // 0: the newest sample
  if (age >= xyLength) return std::nullopt;
  return xy[static_cast<std::size_t>((xyWrite - 1 - age + 2 * xyLength) % xyLength)];
}

void MeasurementBuffers::AllocateSpectrogram(std::size_t bytes) {
  std::vector<std::uint8_t>().swap(spectrogram);
  spectrogram.assign(bytes, 0);
}

void MeasurementBuffers::ReleaseAll() {
  std::vector<std::int32_t>().swap(rings.yt);
  std::vector<std::int32_t>().swap(rings.xy);
  std::vector<float>().swap(rings.channelBackground);
  std::vector<std::uint8_t>().swap(rings.xyz);
  std::vector<std::uint16_t>().swap(rings.xyzPosition);
  std::vector<std::uint8_t>().swap(spectrogram);
}
