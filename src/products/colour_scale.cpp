/*
 * Maps a value to a colour through five linear ramps of equal width.
 */
#include "products/colour_scale.h"

#include <cmath>

Rgb ValueToColor(float x) {
  const float a = 5.0f * x;
  const auto ramp = [](float t) { return static_cast<std::uint8_t>(static_cast<int>(t * 255.0f)); };
  // NaN and everything outside 0 .. 1 falls through to red.
  if (!(x >= 0.0f && x < 1.0f)) return {255, 0, 0};
  // For x = 0.3, a is 1.5, so case 1 gives green ramp(0.5) = 127: {0, 127, 255}.
  switch (static_cast<int>(std::floor(a))) {
    case 0: return {ramp(1.0f - a), 0, 255};
    case 1: return {0, ramp(a - 1.0f), 255};
    case 2: return {0, 255, ramp(3.0f - a)};
    case 3: return {ramp(a - 3.0f), 255, 0};
    case 4: return {255, ramp(5.0f - a), 0};
    default: return {255, 0, 0};
  }
}
