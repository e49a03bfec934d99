#include "products/quicklook_picture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cairo.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "base/format_text.h"
#include "base/plain_file.h"
#include "products/colour_scale.h"
#include "products/observer_picture.h"

namespace {

constexpr int kMarginLeft = 78;
constexpr int kMarginRight = 118;
constexpr int kMarginTop = 36;
constexpr int kMarginBottom = 52;
constexpr int kColourBarGap = 18;
constexpr int kColourBarWidth = 16;
constexpr double kLabelSize = 12;
constexpr double kTitleSize = 14;
constexpr std::uint32_t kGapColour = 0xE6E6E6;
constexpr std::uint32_t kMaskedColour = 0x8C8C8C;
constexpr std::uint32_t kFluxColour = 0x1F4E9A;
constexpr int kStripGap = 8;
constexpr int kStripHeight = 72;
constexpr int kNarrowestBox = 3;  // pixels, so an event of one sweep still shows
constexpr double kSecondsPerDay = 86400;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Layout of CAIRO_FORMAT_RGB24: a 32-bit word in native byte order with red in bits 16 to 23 and
// the top byte unused.
std::uint32_t Pixel(Rgb c) { return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue; }

// Source cells [first, last) that one picture pixel covers along one axis.
struct Span {
  int first = 0, last = 1;
};

// 3600 cells on 1000 pixels give [0, 3), [3, 7) and so on, without gaps or overlap. With more
// pixels than cells, neighbouring pixels share a cell: 2 cells on 4 pixels give cell 0 twice, then
// cell 1 twice.
std::vector<Span> Spans(int cells, int pixels) {
  std::vector<Span> spans(static_cast<std::size_t>(pixels));
  for (int p = 0; p < pixels; ++p) {
    // Multiplied in 64 bits, since the product of pixel and cell count may exceed an int.
    const long long first = static_cast<long long>(p) * cells / pixels;
    const long long last = static_cast<long long>(p + 1) * cells / pixels;
    // At least one cell per pixel; otherwise an enlarged picture would have empty spans that draw
    // as gaps.
    spans[static_cast<std::size_t>(p)] = {static_cast<int>(first), static_cast<int>(std::max(first + 1, last))};
  }
  return spans;
}

// The largest of the values that are not NaN, NaN when there is none.
// (A NaN `v` never beats a number; anything replaces a NaN `best`.)
float Largest(float best, float v) { return v > best || std::isnan(best) ? v : best; }

bool AllMasked(const PictureGrid& grid, Span rows) {
  if (grid.maskedRows.empty()) return false;
  for (int r = rows.first; r < rows.last; ++r) {
    if (!grid.maskedRows[static_cast<std::size_t>(r)]) return false;
  }
  return true;
}

// The colour of a cell's value. This station's files hold whole digits, and
// so do they with a background subtracted that is one of their own values:
// the colours of whole values near zero are each computed once and looked up.
class CellColours {
 public:
  explicit CellColours(const PictureGrid& grid)
      : low_(grid.low), range_(static_cast<double>(grid.high) - grid.low) {}  // as a float it may overflow

  std::uint32_t of(float v) {
    if (!(v >= -kWhole && v < kWhole) || static_cast<float>(static_cast<int>(v)) != v) return compute(v);
    std::uint32_t& colour = looked_[static_cast<std::size_t>(static_cast<int>(v) + kWhole)];
    if (colour == kNotYet) colour = compute(v);
    return colour;
  }

 private:
  static constexpr int kWhole = 1024;
  static constexpr std::uint32_t kNotYet = 0xFFFFFFFF;  // no RGB24 pixel has its top byte set

  std::uint32_t compute(float v) const {
    const double level = std::max(0.0, (static_cast<double>(v) - low_) / range_);
    return Pixel(ValueToColor(static_cast<float>(level)));
  }

  double low_, range_;
  std::vector<std::uint32_t> looked_ = std::vector<std::uint32_t>(2 * kWhole, kNotYet);
};

// Cells into pixels: a pixel that covers several cells shows their largest
// value, so that a short burst survives the reduction. Values under the
// lowest level take its colour.
void DrawCells(cairo_surface_t* surface, const PictureGrid& grid, const PictureLayout& layout) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::vector<Span> columns = Spans(grid.columns, layout.plotWidth);
  const std::vector<Span> rows = Spans(grid.rows, layout.plotHeight);
  CellColours colours(grid);
  std::vector<float> columnMax(static_cast<std::size_t>(grid.columns));
  for (int py = 0; py < layout.plotHeight; ++py) {
    const Span rowSpan = rows[static_cast<std::size_t>(py)];
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(layout.plotTop + py) * stride) +
                 layout.plotLeft;
    if (py > 0 && rowSpan.first == rows[static_cast<std::size_t>(py) - 1].first) {
      // A cell taller than a pixel: the same cells as the line above.
      std::copy_n(line - stride / 4, layout.plotWidth, line);
      continue;
    }
    const std::uint32_t noData = AllMasked(grid, rowSpan) ? kMaskedColour : kGapColour;
    // The largest value of each column over this pixel row's cells.
    for (int c = 0; c < grid.columns; ++c) {
      float best = std::numeric_limits<float>::quiet_NaN();
      for (int r = rowSpan.first; r < rowSpan.last; ++r) {
        best = Largest(best, grid.values[static_cast<std::size_t>(r) * grid.columns + c]);
      }
      columnMax[static_cast<std::size_t>(c)] = best;
    }
    for (int px = 0; px < layout.plotWidth; ++px) {
      const Span columnSpan = columns[static_cast<std::size_t>(px)];
      float best = std::numeric_limits<float>::quiet_NaN();
      for (int c = columnSpan.first; c < columnSpan.last; ++c) {
        best = Largest(best, columnMax[static_cast<std::size_t>(c)]);
      }
      line[px] = std::isnan(best) ? noData : colours.of(best);
    }
  }
  cairo_surface_mark_dirty(surface);
}

// Ticks closer than this part of their values could not be told apart in
// their labels (nor in the sums that place them).
constexpr double kFinestRelativeStep = 1e-12;

// Round steps: 1, 2 or 5 times a power of ten, giving at most `most` ticks
// over `span`. May come out 0 or infinite at the ends of the double range.
double DecimalStep(double span, int most) {
  // For a span of 825 and at most 10 steps, raw is 82.5 and the decade 10. The candidates 10, 20
  // and 50 are too small, so the step is 100.
  const double raw = span / most;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * decade >= raw) return m * decade;
  }
  return 10 * decade;
}

// Steps a clock reader counts in: seconds, minutes, hours; 0 when even the
// largest gives more than `most` ticks over `span`.
double ClockStep(double span, int most) {
  static constexpr double kSteps[] = {1,   2,   5,    10,   15,   30,   60,    120,   300,
                                      600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
  // The smallest step that fits wins: 900 s with at most 10 steps gives 120, because 60 would need
  // 15.
  for (const double step : kSteps) {
    if (span / step <= most) return step;
  }
  return 0;
}

std::string ClockText(double seconds, bool wrap) {
  // Beyond this no clock reading means anything (and the rounding below would overflow).
  if (!(std::fabs(seconds) < 1e12)) return "--:--:--";
  // Rounded before wrapping, so 86399.6 reads 00:00:00. Without the wrap it would read 24:00:00.
  long long s = std::llround(seconds);
  if (wrap) s %= static_cast<long long>(kSecondsPerDay);
  return FormatText("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

std::string NumberText(double value, double step) {
  // As many decimals as the step needs: 0.05 gives 2. Subtracting 1e-9 keeps a logarithm that
  // comes out a hair above a whole number from adding a digit.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0" from a sum of steps
  if (decimals <= 6 && std::fabs(value) < 1e9) return FormatText("%.*f", decimals, value);
  // Very large or very fine values: as many digits as the step needs, in exponent form.
  const double digits = std::floor(std::log10(std::max(std::fabs(value), step))) - std::floor(std::log10(step));
  // 2.5e9 with a step of 5e8 needs 9 - 8 = 1 digit after the point and reads 2.5e+09. The limit of
  // 12 digits agrees with kFinestRelativeStep.
  return FormatText("%.*e", static_cast<int>(std::clamp(digits, 0.0, 12.0)), value);
}

class Painter {
 public:
  // Sets the drawing state that the other methods count on: black, one pixel wide, label size. The
  // context is borrowed and must outlive the Painter.
  explicit Painter(cairo_t* cr) : cr_(cr) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, kLabelSize);
    cairo_set_line_width(cr_, 1);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  void line(double x0, double y0, double x1, double y1) {
    // Half-pixel positions make one-pixel lines sharp.
    cairo_move_to(cr_, std::floor(x0) + 0.5, std::floor(y0) + 0.5);
    cairo_line_to(cr_, std::floor(x1) + 0.5, std::floor(y1) + 0.5);
    cairo_stroke(cr_);
  }
  void frame(double x, double y, double w, double h) {
    // Moves the line half a pixel outwards, so the frame lies around the area and covers none of
    // its pixels.
    cairo_rectangle(cr_, x - 0.5, y - 0.5, w + 1, h + 1);
    cairo_stroke(cr_);
  }
  // Text placed by a point: alignX 0 left, 0.5 centred, 1 right; alignY the same from the top.
  void text(const std::string& s, double x, double y, double alignX, double alignY, double size = kLabelSize) {
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    cairo_font_extents_t f;
    cairo_font_extents(cr_, &f);
    // Cairo places text by its baseline: alignY 0 puts that one ascent below y, alignY 1 on y
    // itself. Using the font's ascent instead of the text's own height keeps labels on a common
    // line whatever characters they contain.
    cairo_move_to(cr_, std::round(x - alignX * e.x_advance), std::round(y - alignY * f.ascent + f.ascent));
    cairo_show_text(cr_, s.c_str());
    // Back to the label size, so a larger title does not affect text drawn later.
    cairo_set_font_size(cr_, kLabelSize);
  }
  void verticalText(const std::string& s, double x, double y) {
    // Saving and restoring confines the rotation to this text. It reads from bottom to top,
    // centred on y, with its upper edge at x.
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_rotate(cr_, -M_PI / 2);
    text(s, 0, 0, 0.5, 0);
    cairo_restore(cr_);
  }

 private:
  cairo_t* cr_;
};

void DrawTimeAxis(Painter& p, const PictureGrid& grid, const PictureLayout& l) {
  const double bottom = l.stripHeight > 0 ? l.stripTop + l.stripHeight : l.plotTop + l.plotHeight;
  for (const AxisTick& tick : TimeTicks(grid)) {
    const double x = l.plotLeft + tick.offset;
    p.line(x, bottom, x, bottom + 5);
    p.text(tick.label, x, bottom + 7, 0.5, 0);
  }
  const char* name = grid.timeAxis == TimeAxis::Clock     ? "Time [UTC]"
                     : grid.timeAxis == TimeAxis::Seconds ? "Time [s]"
                                                          : "Column";
  p.text(name, l.plotLeft + l.plotWidth / 2.0, bottom + 27, 0.5, 0);
}

// The frequency of each row, when it runs one way only: ticks can then sit
// at round values between the rows.
bool Monotonic(const std::vector<double>& v) {
  // Strict in both directions: equal neighbours or a NaN give false. DrawFrequencyAxis relies on
  // this when it divides by the difference of two neighbouring rows.
  if (v.size() < 2) return false;
  const bool rising = v[1] > v[0];
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (rising ? !(v[i] > v[i - 1]) : !(v[i] < v[i - 1])) return false;
  }
  return true;
}

// Fractional row of `v` between the two rows of `values` around it; 0 when
// none are around it.
double RowOf(const std::vector<double>& values, double v) {
  for (std::size_t r = 0; r + 1 < values.size(); ++r) {
    const double a = values[r], b = values[r + 1];
    if ((v - a) * (v - b) <= 0) return static_cast<double>(r) + (v - a) / (b - a);
  }
  return 0;
}

void DrawFrequencyAxis(Painter& p, const PictureGrid& grid, const PictureLayout& l) {
  const double rowHeight = static_cast<double>(l.plotHeight) / grid.rows;
  const int most = std::max(2, l.plotHeight / 40);
  const bool mhz = grid.frequencyAxis == FrequencyAxis::MHz && Monotonic(grid.frequencies);
  // Axis values by row: frequencies, or row numbers.
  std::vector<double> values = grid.frequencies;
  if (!mhz) {
    values.resize(static_cast<std::size_t>(grid.rows));
    for (int r = 0; r < grid.rows; ++r) values[static_cast<std::size_t>(r)] = r;
  }
  if (grid.rows == 1) values.push_back(values.front() + 1);
  const double lo = std::min(values.front(), values.back());
  const double hi = std::max(values.front(), values.back());
  const TickSteps ticks = ChooseTicks(lo, hi, most, mhz ? StepScale::Decimal : StepScale::Whole);
  for (int i = 0; i < ticks.count; ++i) {
    const double v = ticks.at(i);
    const double y = l.plotTop + (RowOf(values, v) + 0.5) * rowHeight;
    p.line(l.plotLeft - 5, y, l.plotLeft, y);
    p.text(NumberText(v, ticks.step), l.plotLeft - 8, y, 1, 0.5);
  }
  p.verticalText(mhz ? "Frequency [MHz]" : "Row", 14, l.plotTop + l.plotHeight / 2.0);
}

// The pixel rows an event's frequencies span: all rows when the frequencies
// do not run one way, else from the edge of the first cell it covers to the
// edge of the last.
std::pair<double, double> BoxRows(const PictureGrid& grid, const BoxMark& box, const PictureLayout& l) {
  if (grid.frequencyAxis != FrequencyAxis::MHz || !Monotonic(grid.frequencies)) {
    return {l.plotTop, l.plotTop + l.plotHeight};
  }
  const double first = grid.frequencies.front(), last = grid.frequencies.back();
  const auto rowOf = [&](double mhz) {
    const double lowest = std::min(first, last), highest = std::max(first, last);
    return RowOf(grid.frequencies, std::clamp(mhz, lowest, highest));
  };
  // The cells holding them: a row's cell is centred on its frequency.
  const double a = std::floor(rowOf(box.lowMHz) + 0.5), b = std::floor(rowOf(box.highMHz) + 0.5);
  const double rowHeight = static_cast<double>(l.plotHeight) / grid.rows;
  return {l.plotTop + std::min(a, b) * rowHeight, l.plotTop + (std::max(a, b) + 1) * rowHeight};
}

// Each event's box in white, its type in a black label above its left edge.
void DrawBoxes(cairo_t* cr, Painter& p, const PictureGrid& grid, const PictureLayout& l) {
  const double span = grid.timeEnd - grid.timeStart;
  for (const BoxMark& box : grid.boxes) {
    double x0 = l.plotLeft + (box.timeStart - grid.timeStart) / span * l.plotWidth;
    double x1 = l.plotLeft + (box.timeEnd - grid.timeStart) / span * l.plotWidth;
    if (x1 - x0 < kNarrowestBox) {
      const double middle = (x0 + x1) / 2;
      x0 = std::max<double>(l.plotLeft, middle - kNarrowestBox / 2.0);
      x1 = std::min<double>(l.plotLeft + l.plotWidth - 1, x0 + kNarrowestBox);
    }
    const auto [y0, y1] = BoxRows(grid, box, l);
    cairo_set_source_rgb(cr, 1, 1, 1);
    p.frame(std::floor(x0), std::floor(y0), std::max(1.0, std::floor(x1 - x0)), std::max(1.0, std::floor(y1 - y0) - 1));
    const double labelTop = std::max<double>(l.plotTop, y0 - 16);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, std::floor(x0), labelTop, 8.0 * static_cast<double>(box.label.size()) + 6, 15);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    p.text(box.label, std::floor(x0) + 3, labelTop + 1, 0, 0);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
}

// The summed flux as a bar per pixel column, each the largest sum of the
// columns it covers, between the smallest and the largest sum.
void DrawFluxStrip(cairo_surface_t* surface, Painter& p, const PictureGrid& grid, const PictureLayout& l) {
  float low = std::numeric_limits<float>::infinity(), high = -low;
  for (const float v : grid.flux) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  }
  if (!(low <= high)) low = 0, high = 1;
  if (!(high > low)) high = low + 1;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::vector<Span> columns = Spans(grid.columns, l.plotWidth);
  for (int px = 0; px < l.plotWidth; ++px) {
    const Span span = columns[static_cast<std::size_t>(px)];
    float best = std::numeric_limits<float>::quiet_NaN();
    for (int c = span.first; c < span.last; ++c) best = Largest(best, grid.flux[static_cast<std::size_t>(c)]);
    const int x = l.plotLeft + px;
    if (std::isnan(best)) {
      for (int y = 0; y < l.stripHeight; ++y) {
        reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(l.stripTop + y) * stride)[x] = kGapColour;
      }
      continue;
    }
    const double share = (static_cast<double>(best) - low) / (static_cast<double>(high) - low);
    const int bar = std::clamp(static_cast<int>(std::lround(share * (l.stripHeight - 1))) + 1, 1, l.stripHeight);
    for (int y = l.stripHeight - bar; y < l.stripHeight; ++y) {
      reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(l.stripTop + y) * stride)[x] = kFluxColour;
    }
  }
  cairo_surface_mark_dirty(surface);
  p.frame(l.plotLeft, l.stripTop, l.plotWidth, l.stripHeight);
  const double step = (static_cast<double>(high) - low) / 4;
  p.text(NumberText(high, step), l.plotLeft - 8, l.stripTop, 1, 0);
  p.text(NumberText(low, step), l.plotLeft - 8, l.stripTop + l.stripHeight, 1, 1);
  p.text("Summed flux", l.plotLeft + l.plotWidth + kColourBarGap, l.stripTop + l.stripHeight / 2.0, 0, 0.5);
}

void DrawColourBar(cairo_surface_t* surface, Painter& p, const PictureGrid& grid, const PictureLayout& l) {
  const int x0 = l.plotLeft + l.plotWidth + kColourBarGap;
  // The bar is written into pixel memory like the cells, so it needs the same flush before and
  // dirty mark after, ahead of the frame and labels.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // High values at the top; the top row is the scale's end, red.
  for (int y = 0; y < l.plotHeight; ++y) {
    const float x = 1.0f - static_cast<float>(y) / static_cast<float>(l.plotHeight);
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(l.plotTop + y) * stride) + x0;
    std::fill(line, line + kColourBarWidth, Pixel(ValueToColor(x)));
  }
  cairo_surface_mark_dirty(surface);
  p.frame(x0, l.plotTop, kColourBarWidth, l.plotHeight);
  const double low = grid.low, high = grid.high;
  const TickSteps ticks = ChooseTicks(low, high, std::max(2, l.plotHeight / 40), StepScale::Decimal);
  for (int i = 0; i < ticks.count; ++i) {
    const double v = ticks.at(i);
    // The same linear scale as in DrawCells, turned over because y grows downwards: `high` sits at
    // the top edge and `low` at the bottom.
    const double y = l.plotTop + (1.0 - (v - low) / (high - low)) * l.plotHeight;
    p.line(x0 + kColourBarWidth, y, x0 + kColourBarWidth + 4, y);
    p.text(NumberText(v, ticks.step), x0 + kColourBarWidth + 6, y, 0, 0.5);
  }
  if (!grid.unit.empty()) p.text(grid.unit, x0, l.plotTop - 6, 0, 1);
}

// The rows of an RGB24 surface as 8-bit RGB PNG data. libpng reports its
// errors by a jump back into this function, which therefore makes nothing
// with a destructor; false after such an error.
bool EncodePng(png_structp png, png_infop info, std::FILE* file, cairo_surface_t* surface, png_bytep row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Cairo's own writer compresses hard; pictures written after every file
  // are worth the faster setting.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<png_byte>(pixels[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(pixels[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(pixels[x]);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

std::string WritePng(cairo_surface_t* surface, const std::filesystem::path& target) {
  std::vector<png_byte> row(static_cast<std::size_t>(cairo_image_surface_get_width(surface)) * 3);
  // Written over only when it is a plain file of one link: nothing is ever
  // written through a link, nor waited for at a FIFO. Emptied after the look.
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (out.get() < 0) return errno == ELOOP ? "is a symbolic link, not a plain file" : std::strerror(errno);
  struct stat status {};
  if (::fstat(out.get(), &status) != 0) return std::strerror(errno);
  if (std::string why = PlainFileRefusal(status.st_mode, status.st_nlink, NameOf::Station); !why.empty()) return why;
  if (::ftruncate(out.get(), 0) != 0) return std::strerror(errno);
  std::FILE* file = ::fdopen(out.get(), "wb");
  if (file == nullptr) return std::strerror(errno);
  out.release();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool encoded = info != nullptr && EncodePng(png, info, file, surface, row.data());
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file) == 0;
  if (!encoded) return "the PNG could not be written";
  return closed ? std::string() : std::strerror(errno);
}

std::string Render(const PictureGrid& grid, const std::filesystem::path& target) {
  const PictureLayout l = LayoutOf(grid);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, l.width, l.height), &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  Context cr(cairo_create(surface.get()), &cairo_destroy);
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  DrawCells(surface.get(), grid, l);
  Painter p(cr.get());
  DrawBoxes(cr.get(), p, grid, l);
  if (l.stripHeight > 0) DrawFluxStrip(surface.get(), p, grid, l);
  p.frame(l.plotLeft, l.plotTop, l.plotWidth, l.plotHeight);
  DrawTimeAxis(p, grid, l);
  DrawFrequencyAxis(p, grid, l);
  DrawColourBar(surface.get(), p, grid, l);
  p.text(grid.title, l.plotLeft, 10, 0, 0, kTitleSize);
  cairo_surface_flush(surface.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(cairo_status(cr.get()));
  return WritePng(surface.get(), target);
}

std::string Validate(const PictureGrid& g) {
  if (g.columns <= 0 || g.rows <= 0) return "no cells to draw";
  if (g.values.size() != static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows)) {
    return "cell count does not match the grid";
  }
  if (g.frequencies.size() != static_cast<std::size_t>(g.rows)) return "frequency count does not match the rows";
  if (!g.channels.empty() && g.channels.size() != static_cast<std::size_t>(g.rows)) {
    return "channel count does not match the rows";
  }
  if (!g.maskedRows.empty() && g.maskedRows.size() != static_cast<std::size_t>(g.rows)) {
    return "mask does not match the rows";
  }
  if (!g.flux.empty() && g.flux.size() != static_cast<std::size_t>(g.columns)) {
    return "flux count does not match the columns";
  }
  if (!(g.high > g.low) || !(g.timeEnd > g.timeStart)) return "empty value or time range";
  if (g.plotWidth < 16 || g.plotHeight < 16) return "plot area too small";
  return {};
}

std::string DateText(const CalendarDate& d) { return FormatText("%04d-%02d-%02d", d.year, d.month, d.day); }

}  // namespace

// Places ticks at multiples of a round step within low to high. For 45 to 870 with at most 10
// steps the step is 100, the first tick 100 and the count floor(770 / 100) + 1 = 8, ending at 800.
// A range that is empty or not finite, or a step that is unusable, gives the default TickSteps.
TickSteps ChooseTicks(double low, double high, int most, StepScale scale) {
  TickSteps ticks;
  // One less than kMostTicks, because a range of n steps can hold n + 1 ticks.
  most = std::clamp(most, 1, TickSteps::kMostTicks - 1);
  const double span = high - low;  // infinite or NaN when a bound is
  if (!std::isfinite(span) || !(span > 0)) return ticks;
  double step = scale == StepScale::Clock ? ClockStep(span, most) : DecimalStep(span, most);
  // Row and column numbers have nothing between them, so the step does not go below 1.
  if (scale == StepScale::Whole) step = std::max(1.0, step);
  const double magnitude = std::max(std::fabs(low), std::fabs(high));
  if (!std::isfinite(step) || !(step > 0) || step < magnitude * kFinestRelativeStep) return ticks;
  ticks.step = step;
  // The first multiple of the step at or above low. The small allowance keeps a low that is itself
  // a multiple from being skipped through rounding; the count below does the same for high.
  ticks.first = std::ceil(low / step - 1e-9) * step;
  const double count = std::floor((high - ticks.first) / step + 1e-9) + 1;
  ticks.count = static_cast<int>(std::clamp(count, 0.0, static_cast<double>(TickSteps::kMostTicks)));
  return ticks;
}

std::vector<AxisTick> TimeTicks(const PictureGrid& grid) {
  const bool clock = grid.timeAxis == TimeAxis::Clock;
  const StepScale scale = clock                               ? StepScale::Clock
                          : grid.timeAxis == TimeAxis::Pixels ? StepScale::Whole
                                                              : StepScale::Decimal;
  // About one tick per 100 pixels, since clock labels are wide.
  const TickSteps steps = ChooseTicks(grid.timeStart, grid.timeEnd, std::max(2, grid.plotWidth / 100), scale);
  const double span = grid.timeEnd - grid.timeStart;
  std::vector<AxisTick> ticks;
  for (int i = 0; i < steps.count; ++i) {
    const double t = steps.at(i);
    // The offset counts pixels from the plot's left edge. A 900 s file from 10:00:00 on 900 pixels
    // gets a step of 120 s, so 10:02:00 sits at 120.
    ticks.push_back({(t - grid.timeStart) / span * grid.plotWidth,
                     clock ? ClockText(t, grid.wrapAtMidnight) : NumberText(t, steps.step)});
  }
  return ticks;
}

PictureLayout LayoutOf(const PictureGrid& grid) {
  PictureLayout l;
  l.plotLeft = kMarginLeft;
  l.plotTop = kMarginTop;
  l.plotWidth = grid.plotWidth;
  l.plotHeight = grid.plotHeight;
  l.width = kMarginLeft + grid.plotWidth + kMarginRight;
  l.height = kMarginTop + grid.plotHeight + kMarginBottom;
  if (!grid.flux.empty()) {
    l.stripTop = l.plotTop + l.plotHeight + kStripGap;
    l.stripHeight = kStripHeight;
    l.height += kStripGap + kStripHeight;
  }
  return l;
}

std::string WritePicture(const PictureGrid& grid, const std::filesystem::path& png) {
  if (std::string problem = Validate(grid); !problem.empty()) return problem;
  std::filesystem::path partial = png;
  // The picture is built beside its target and renamed into place, so a reader finds the old
  // picture or the complete new one. The process number keeps two processes from sharing a partial
  // file, and the ".tmp" ending does not match any product name.
  partial += FormatText(".%d.tmp", static_cast<int>(getpid()));
  std::string problem = Render(grid, partial);
  std::error_code error;
  if (problem.empty()) {
    std::filesystem::rename(partial, png, error);
    // The message is copied out here because the removal below reuses `error`.
    if (error) problem = error.message();
  }
  if (!problem.empty()) std::filesystem::remove(partial, error);
  return problem;
}

PictureGrid FilePicture(SpectrogramFile file, const std::filesystem::path& name) {
  PictureGrid g;
  g.columns = file.columns;
  g.rows = file.rows;
  g.values = std::move(file.values);
  g.timeAxis = file.timeAxis;
  g.timeStart = file.times.empty() ? 0 : file.times.front();
  g.timeEnd = file.times.empty() ? 1 : file.times.back() + file.timeStep;
  g.frequencyAxis = file.frequencyAxis;
  g.frequencies = file.frequencies;
  g.channels = SweepPositions(file);
  if (file.timeAxis == TimeAxis::Clock) g.date = file.date;
  g.low = file.low;
  g.high = file.high;
  g.unit = file.unit;
  std::string title = file.instrument.empty() ? name.filename().string() : file.instrument;
  if (file.date) title += "   " + DateText(*file.date);
  if (file.timeAxis == TimeAxis::Clock) {
    title += "   " + ClockText(g.timeStart, true) + " \u2013 " + ClockText(g.timeEnd, true) + " UTC";
  }
  if (!file.focusCode.empty()) title += "   focus code " + file.focusCode;
  if (!file.unit.empty()) title += "   " + file.unit;
  g.title = std::move(title);
  return g;
}

std::filesystem::path QuicklookPath(const std::filesystem::path& fitsFile, const std::filesystem::path& folder) {
  // An empty folder puts the picture next to the FITS file. Since just the extension changes, the
  // name keeps the day and time that RecogniseProductName looks for.
  std::filesystem::path png = folder.empty() ? fitsFile : folder / fitsFile.filename();
  png.replace_extension(".png");
  return png;
}

std::string WriteQuicklook(const std::filesystem::path& fitsFile, const std::filesystem::path& png,
                           PictureStyle style, NameOf nameOf, const PictureMarks& marks) {
  SpectrogramRead read = ReadSpectrogramFile(fitsFile, nameOf);
  if (!read.file) return read.error;
  const std::string problem = WritePicture(InStyle(FilePicture(std::move(*read.file), fitsFile), style, marks), png);
  return problem.empty() ? problem : png.string() + ": " + problem;
}
