#pragma once
// Reading back the pictures the products write: a PNG file's pixels in the
// colour scale's terms, for tests that check the pixels that matter.
#include <cairo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "products/colour_scale.h"
#include "products/fits_writer.h"

// A station file in `folder` (ending with '/') from `start` (UTC) of
// `channels` x `columns` at 4 sweeps per second, raw digits, focus code 7,
// channel p at 45 + 10 p MHz; `byte` gives each sample by column and sweep
// position. Returns its name.
inline std::string WriteStationFile(const std::string& folder, LocalTime start, int channels, int columns,
                                    const char* instrument, const std::function<std::uint8_t(int, int)>& byte) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(channels) * columns);
  for (int j = 0; j < columns; ++j) {
    for (int p = 0; p < channels; ++p) buffer[static_cast<std::size_t>(j * channels + p)] = byte(j, p);
  }
  std::vector<float> frequencies(static_cast<std::size_t>(channels));
  for (int p = 0; p < channels; ++p) frequencies[static_cast<std::size_t>(p)] = 45.0f + 10.0f * p;
  FitsInput in;
  in.spectrogram = buffer;
  in.channels = channels;
  in.columns = columns;
  in.sweepsPerSecond = 4;
  in.start = start;
  in.channelFrequency = frequencies.data();
  in.mmode = '3';
  in.focusCode = 7;
  in.datapath = folder;
  in.instrument = instrument;
  in.origin = "here";
  in.frqfile = "FRQ00001.CFG";
  FitsWriter writer;
  const FitsReport report = writer.SaveFitsFile(in);
  EXPECT_EQ(report.status, 0) << report.hostMessage;
  return report.fileName;
}

using Png = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

inline Png ReadPng(const std::filesystem::path& file) {
  return Png(cairo_image_surface_create_from_png(file.c_str()), &cairo_surface_destroy);
}

inline Rgb PixelAt(cairo_surface_t* png, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(png);
  const auto value = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(png) + x * 4);
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

// The top fifth of the colour scale: yellow to red.
inline bool InTopScale(Rgb c) { return c.red == 255 && c.blue == 0 && c.green < 255; }

// The lowest two fifths of the colour scale: magenta through blue to cyan.
inline bool InLowerScale(Rgb c) { return c.blue == 255 && (c.green == 0 || c.red == 0) && !(c.red > 0 && c.green > 0); }
