#pragma once
// What a picture of the spectrogram is told besides its cells: the channels
// found bad and the events found, as the burst finder gives them. The
// pictures only draw these marks and work without them; a plain value, any
// thread.
#include <cstdint>
#include <string>
#include <vector>

// An event as a box in time and frequency, with its type ("III", "II",
// "IV", "SINGLE", "UNCLF").
struct EventBox {
  std::int64_t startMs = 0, peakMs = 0, endMs = 0;  // UTC, milliseconds since 1970-01-01
  double lowMHz = 0, highMHz = 0;
  std::string type;
  friend bool operator==(const EventBox&, const EventBox&) = default;
};

struct PictureMarks {
  // Channels found bad, as sweep positions (0 = the first channel of the
  // sweep, the last image row of a file); drawn grey and left out of the
  // background, the contrast and the summed flux.
  std::vector<int> maskedChannels;
  std::vector<EventBox> events;
};

// How the pictures show the cells: for an observer (each channel's
// background subtracted, the contrast stretched from the data, masked
// channels grey, events boxed, the summed flux under the spectrogram), or
// the recorded values as they are.
enum class PictureStyle { Observer, Raw };
