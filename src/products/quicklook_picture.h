#pragma once
// Pictures of spectrograms as PNG files, drawn with Cairo (no window
// toolkit), so the headless station and the command-line tool make them too:
// the cells in the live spectrogram's colour scale, a time axis in UTC clock
// time, a frequency axis in MHz, a colour bar with its values and a title;
// for an observer also grey masked channels, boxed events and a strip with
// the summed flux under the cells (see observer_picture.h).
// Any thread; nothing is shared between calls.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "products/picture_marks.h"
#include "products/spectrogram_file.h"

// An event's box on the grid's axes, clipped to them.
struct BoxMark {
  double timeStart = 0, timeEnd = 0;  // on the time axis
  double lowMHz = 0, highMHz = 0;
  std::string label;
};

// A grid of values with the axes it spans, ready to draw.
struct PictureGrid {
  int columns = 0;
  int rows = 0;
  std::vector<float> values;  // rows x columns, row 0 at the top; NaN = no data, drawn as a gap
  TimeAxis timeAxis = TimeAxis::Pixels;
  double timeStart = 0, timeEnd = 1;  // the grid's left and right edges on the time axis
  bool wrapAtMidnight = true;         // clock labels after 24:00 start again at 00:00
  FrequencyAxis frequencyAxis = FrequencyAxis::Pixels;
  std::vector<double> frequencies;    // one per row
  std::vector<int> channels;          // sweep position of each row; empty = not known
  std::optional<CalendarDate> date;   // of 00:00 on a clock time axis
  float low = 0, high = 255;          // colour scale levels
  std::string title;
  std::string unit;                   // of the colour bar; empty = none
  int plotWidth = 900, plotHeight = 400;
  std::vector<bool> maskedRows;       // one per row, drawn grey; empty = none
  std::vector<BoxMark> boxes;
  std::vector<float> flux;            // one per column, drawn as a strip under the cells; empty = no strip
};

// Where the cells go in the picture, in pixels.
struct PictureLayout {
  int width = 0, height = 0;         // of the whole picture
  int plotLeft = 0, plotTop = 0;     // of the cell area
  int plotWidth = 0, plotHeight = 0;
  int stripTop = 0, stripHeight = 0;  // of the flux strip, same left and width; height 0 = none
};
PictureLayout LayoutOf(const PictureGrid& grid);

// How an axis counts: 1, 2 or 5 times a power of ten; the same but never
// below 1 (column and row numbers); or steps of clock time (seconds, minutes,
// hours, up to half a day).
enum class StepScale { Decimal, Whole, Clock };

// The ticks of one axis from `low` to `high`: `count` round values `step`
// apart from `first`, at most `most` + 1 of them and never more than
// kMostTicks, whatever the bounds. An axis gets none when a bound is not
// finite, when no step of its scale divides it into `most` parts, or when the
// step is too fine for its values to be told apart at their magnitude.
struct TickSteps {
  static constexpr int kMostTicks = 64;
  double first = 0, step = 1;
  int count = 0;
  double at(int i) const { return first + i * step; }
};
TickSteps ChooseTicks(double low, double high, int most, StepScale scale);

// One labelled tick of the time axis: its distance in pixels from the plot's left edge.
struct AxisTick {
  double offset = 0;
  std::string label;
};
// Round steps of clock time (hh:mm:ss), of seconds, or of column numbers.
std::vector<AxisTick> TimeTicks(const PictureGrid& grid);

// Draws `grid` and writes it to `png` through a temporary name, so a reader
// never sees half a picture and a failure leaves none. Returns why it
// failed, empty on success.
std::string WritePicture(const PictureGrid& grid, const std::filesystem::path& png);

// The picture of one file: its cells at their times and frequencies. Takes
// the file's values over when it is handed over (std::move), so a large
// image is not held twice.
PictureGrid FilePicture(SpectrogramFile file, const std::filesystem::path& name);

// "….fit" -> "….png" beside it, or in `folder` when one is given.
std::filesystem::path QuicklookPath(const std::filesystem::path& fitsFile, const std::filesystem::path& folder = {});

// Reads `fitsFile` and writes its picture to `png` in `style`, with the marks
// that fall into it. Returns why it failed (naming the file), empty on success.
// `nameOf` tells how `fitsFile` is opened (ReadSpectrogramFile).
std::string WriteQuicklook(const std::filesystem::path& fitsFile, const std::filesystem::path& png,
                           PictureStyle style = PictureStyle::Observer, NameOf nameOf = NameOf::Station,
                           const PictureMarks& marks = {});
