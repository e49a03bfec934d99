#include "products/colour_scale.h"

#include <cstdint>

Rgb ValueToColor(float x) {
  // NaN and everything outside 0 .. 1 is red.
  if (!(x >= 0.0f && x < 1.0f)) return {255, 0, 0};
  // Five ramps of a fifth each: in each, every primary is off, full, rising
  // or falling. Chosen from a table rather than by branches, since the
  // pictures call this for every pixel of noisy data.
  const float a = 5.0f * x;
  const int part = static_cast<int>(a);  // a >= 0: its floor
  const auto ramp = [](float t) { return static_cast<std::uint8_t>(static_cast<int>(t * 255.0f)); };
  const std::uint8_t levels[4] = {0, 255, ramp(a - static_cast<float>(part)), ramp(static_cast<float>(part + 1) - a)};
  enum : std::uint8_t { kOff, kFull, kRising, kFalling };
  static constexpr std::uint8_t kParts[5][3] = {
      {kFalling, kOff, kFull},   // magenta to blue
      {kOff, kRising, kFull},    // blue to cyan
      {kOff, kFull, kFalling},   // cyan to green
      {kRising, kFull, kOff},    // green to yellow
      {kFull, kFalling, kOff},   // yellow to red
  };
  const std::uint8_t(&p)[3] = kParts[part < 5 ? part : 4];
  return {levels[p[0]], levels[p[1]], levels[p[2]]};
}
