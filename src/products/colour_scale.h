#pragma once
// The spectrogram colour scale, shared by the live spectrogram window and the
// pictures written beside the data files, so both show a value in the same
// colour. Pure function, any thread.
#include <cstdint>

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// 0 magenta, through blue, cyan, green and yellow, to red just below 1;
// anything below 0 or from 1 on is pure red.
Rgb ValueToColor(float x);
