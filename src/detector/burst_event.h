#pragma once
// A burst candidate as the detector hands it out once it is final.
#include <cstdint>
#include <optional>
#include <string_view>

enum class BurstType {
  III,     // fast drift, seconds to a minute
  II,      // slow drift, a minute or more
  IV,      // broadband, minutes or more, little drift
  SINGLE,  // one or two sweeps: a spike or impulsive interference
  UNCLF,   // none of these
};

std::string_view BurstTypeName(BurstType type);
std::optional<BurstType> BurstTypeFromName(std::string_view name);

struct BurstEvent {
  std::int64_t startMs = 0;  // UTC, ms since 1970: the first sample above the background
  std::int64_t peakMs = 0;   // the sample of the highest peak
  std::int64_t endMs = 0;    // the last sample above the background
  BurstType type = BurstType::UNCLF;
  double lowMHz = 0;         // lowest channel taking part
  double highMHz = 0;        // highest channel taking part
  double driftMHzPerS = 0;   // from the time of the peak per channel; 0 for SINGLE
  double peakSigma = 0;      // highest sample above its background, in its channel's noise
  friend bool operator==(const BurstEvent&, const BurstEvent&) = default;
};
