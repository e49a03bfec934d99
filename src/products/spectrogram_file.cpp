/*
 * Reads one FITS spectrogram into a SpectrogramFile: pixels, levels, header texts and an axis for
 * each direction. ReadSpectrogramFile drives the helpers and turns a failed step into a message
 * with the file's name in front. The helpers share one open handle, and header keys come from
 * whichever HDU it stands on, so the order of calls matters: primary header texts first, then the
 * table in HDU 2, then back to HDU 1 for the axes. Each axis prefers the table's column, then the
 * linear header values, then plain pixel numbers.
 */
#include "products/spectrogram_file.h"

#include <fitsio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <regex>

#include "base/format_text.h"
#include "base/plain_file.h"

namespace {

// Rows cut from the end of the image in the station's own files; they hold no spectrum to draw.
constexpr int kHousekeepingRows = 8;

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII text,
  // hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// An open file, closed on every way out. Only status codes are used, never
// cfitsio's message stack, which the station's writer reads on its thread.
class ReadOnlyFits {
 public:
  explicit ReadOnlyFits(const std::filesystem::path& path) {
    // The disk-file form takes the name literally: no extended file-name syntax.
    fits_open_diskfile(&file_, path.c_str(), READONLY, &status_);
  }
  ~ReadOnlyFits() {
    int ignored = 0;
    // The handle stays null when the open failed. The close gets its own status because a
    // destructor has nobody to report to.
    if (file_ != nullptr) fits_close_file(file_, &ignored);
  }
  // A copy would close the same handle a second time.
  ReadOnlyFits(const ReadOnlyFits&) = delete;
  ReadOnlyFits& operator=(const ReadOnlyFits&) = delete;

  fitsfile* get() const { return file_; }
  // Handed out by reference so that the main read can chain its calls on it. cfitsio calls do
  // nothing once the status passed in is an error, so it must be checked after each step.
  int& status() { return status_; }

  // Empty when the key is missing or unreadable. The status is local, so an absent optional key
  // does not make later calls on the shared status fail.
  std::optional<std::string> text(const char* key) {
    char value[FLEN_VALUE] = {};
    int status = 0;
    if (fits_read_key(file_, TSTRING, key, value, nullptr, &status) != 0) return std::nullopt;
    return std::string(value);
  }
  std::optional<double> real(const char* key) {
    double value = 0;
    int status = 0;
    if (fits_read_key(file_, TDOUBLE, key, &value, nullptr, &status) != 0) return std::nullopt;
    return value;
  }

 private:
  fitsfile* file_ = nullptr;
  int status_ = 0;
};

std::string StatusText(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return text;
}

// "yyyy-mm-dd" or "yyyy/mm/dd", optionally followed by "Thh:mm:ss[.fff]".
struct DateAndTime {
  std::optional<CalendarDate> date;
  std::optional<double> second;  // of the day
};

// Seconds since midnight: "12:30:15.5" gives 43200 + 1800 + 15.5 = 45015.5. Seconds up to just
// below 61 pass, which admits a leap second. Text after the seconds is ignored.
std::optional<double> ParseTimeOfDay(const std::string& text) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return std::nullopt;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s >= 61) return std::nullopt;
  return h * 3600.0 + m * 60.0 + s;
}

DateAndTime ParseDateObs(const std::string& text) {
  DateAndTime result;
  static const std::regex pattern(R"(^\s*(\d{4})[-/](\d{2})[-/](\d{2})(?:T(.+))?\s*$)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) return result;
  const CalendarDate date{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  // Only ranges are checked, not the length of the month. A date outside them also discards the
  // time that follows it.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return result;
  result.date = date;
  // The date is kept even when the time does not parse; only the second of the day stays empty
  // then.
  if (m[4].matched) result.second = ParseTimeOfDay(m[4]);
  return result;
}

// Seconds per unit of a CUNITn time unit; 1 when absent or unknown.
double SecondsPerUnit(const std::optional<std::string>& unit) {
  const std::string u = Upper(unit.value_or("s"));
  if (u == "MIN") return 60;
  if (u == "H") return 3600;
  if (u == "D") return 86400;
  return 1;
}

// MHz per unit of a frequency axis: CUNITn, else a unit in brackets in the
// CTYPEn text ("Frequency [MHz]"), else Hz as the WCS convention has it.
double MegahertzPerUnit(const std::optional<std::string>& unit, const std::string& type) {
  std::string u = Upper(unit.value_or(""));
  if (u.empty()) {
    // For "Frequency [MHz]" the brackets are at 10 and 14, so three characters from 11 on are
    // taken: "MHZ" after Upper.
    const auto open = type.find('['), close = type.find(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      u = Upper(type.substr(open + 1, close - open - 1));
    }
  }
  if (u == "KHZ") return 1e-3;
  if (u == "MHZ") return 1;
  if (u == "GHZ") return 1e3;
  return 1e-6;
}

// Linear WCS values of one axis, or nothing when the axis has no step.
std::optional<std::vector<double>> WcsValues(ReadOnlyFits& fits, int axis, int count) {
  const std::string n = std::to_string(axis);
  const auto step = fits.real(("CDELT" + n).c_str());
  // A zero step would put every pixel at the same value, so it counts as no axis and the caller
  // falls back to pixel numbers.
  if (!step || *step == 0 || !std::isfinite(*step)) return std::nullopt;
  const double reference = fits.real(("CRVAL" + n).c_str()).value_or(0);
  const double pixel = fits.real(("CRPIX" + n).c_str()).value_or(1);
  std::vector<double> values(static_cast<std::size_t>(count));
  // FITS counts pixels from 1 while i counts from 0. With CRVAL 100, CRPIX 1 and CDELT 0.25, i = 0
  // gives 100 and i = 2 gives 100.5.
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = reference + (i + 1 - pixel) * *step;
  return values;
}

std::vector<double> Numbers(int count) {
  std::vector<double> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = i;
  return values;
}

// One vector column of the first row of the table in HDU 2, when its length fits.
std::optional<std::vector<double>> TableColumn(ReadOnlyFits& fits, const char* name, int length) {
  int status = 0, column = 0;
  if (fits_get_colnum(fits.get(), CASEINSEN, const_cast<char*>(name), &column, &status) != 0) return std::nullopt;
  int type = 0;
  long repeat = 0, width = 0;
  // The repeat count is the number of elements in one cell. It must equal the image side, since
  // callers rely on one value per column or row.
  if (fits_get_coltype(fits.get(), column, &type, &repeat, &width, &status) != 0 || repeat != length) {
    return std::nullopt;
  }
  std::vector<double> values(static_cast<std::size_t>(length));
  int anyNull = 0;
  if (fits_read_col(fits.get(), TDOUBLE, column, 1, 1, length, nullptr, values.data(), &anyNull, &status) != 0) {
    return std::nullopt;
  }
  return values;
}

struct TableAxes {
  std::optional<std::vector<double>> times, frequencies;
  bool unreadable = false;  // the table is there but cannot be read (a cut-off file)
};

// Leaves the handle on HDU 2 when there is one, so the caller must move back before reading
// primary keys. No second HDU, another kind of HDU or an empty table is no error: the axes just
// stay empty.
TableAxes ReadTableAxes(ReadOnlyFits& fits, int columns, int rows) {
  TableAxes axes;
  int status = 0, type = 0;
  if (fits_movabs_hdu(fits.get(), 2, &type, &status) != 0 || type != BINARY_TBL) return axes;
  long tableRows = 0;
  if (fits_get_num_rows(fits.get(), &tableRows, &status) != 0 || tableRows < 1) return axes;
  axes.times = TableColumn(fits, "TIME", columns);
  axes.frequencies = TableColumn(fits, "FREQUENCY", rows);
  // A column that is listed but whose data cannot be read.
  int probe = 0, column = 0;
  const bool listed = fits_get_colnum(fits.get(), CASEINSEN, const_cast<char*>("TIME"), &column, &probe) == 0;
  // TableColumn also returns nothing for a TIME column of another length than the image is wide,
  // so that counts as unreadable too. FREQUENCY has no such test and falls back to the header.
  axes.unreadable = listed && !axes.times;
  return axes;
}

void SetTimeAxis(SpectrogramFile& f, ReadOnlyFits& fits, const std::optional<std::vector<double>>& tableTimes) {
  const DateAndTime dateObs = ParseDateObs(fits.text("DATE-OBS").value_or(""));
  f.date = dateObs.date;
  std::optional<double> start = dateObs.second;
  // TIME-OBS, when present, replaces the time inside DATE-OBS, even if it does not parse; start is
  // then empty.
  if (const auto timeObs = fits.text("TIME-OBS")) start = ParseTimeOfDay(*timeObs);

  const auto setTimes = [&f](std::vector<double> times, TimeAxis axis) {
    f.timeStep = times.size() > 1 ? times[times.size() - 1] - times[times.size() - 2] : 1.0;
    // Written as a negation so that NaN is caught along with zero and falling times.
    if (!(f.timeStep > 0)) f.timeStep = 1.0;
    f.times = std::move(times);
    f.timeAxis = axis;
  };
  if (tableTimes) {
    // Seconds from the file's start.
    std::vector<double> times = *tableTimes;
    // A clock axis needs both a start and a date. With a start of 12:30:00, a table time of 0.25
    // becomes 45000.25. Times past midnight run on above 86400 instead of wrapping.
    if (start && f.date) {
      for (double& t : times) t += *start;
      setTimes(std::move(times), TimeAxis::Clock);
    } else {
      setTimes(std::move(times), TimeAxis::Seconds);
    }
    return;
  }
  const std::string type = fits.text("CTYPE1").value_or("");
  if (auto wcs = WcsValues(fits, 1, f.columns); wcs && Upper(type).starts_with("TIME")) {
    const double scale = SecondsPerUnit(fits.text("CUNIT1"));
    for (double& t : *wcs) t *= scale;
    // Tested before the start time, because these values already count from midnight and adding
    // the start would shift them twice.
    if (type.find("UT") != std::string::npos && f.date) {
      setTimes(std::move(*wcs), TimeAxis::Clock);  // "Time [UT]": seconds of the day
    } else if (start && f.date) {
      for (double& t : *wcs) t += *start;
      setTimes(std::move(*wcs), TimeAxis::Clock);
    } else {
      setTimes(std::move(*wcs), TimeAxis::Seconds);
    }
    return;
  }
  setTimes(Numbers(f.columns), TimeAxis::Pixels);
}

void SetFrequencyAxis(SpectrogramFile& f, ReadOnlyFits& fits,
                      const std::optional<std::vector<double>>& tableFrequencies) {
  if (tableFrequencies) {
    // Table values are taken as MHz without any unit lookup.
    f.frequencies = *tableFrequencies;
    f.frequencyAxis = FrequencyAxis::MHz;
    return;
  }
  const std::string type = fits.text("CTYPE2").value_or("");
  if (auto wcs = WcsValues(fits, 2, f.rows); wcs && Upper(type).starts_with("FREQ")) {
    const double scale = MegahertzPerUnit(fits.text("CUNIT2"), type);
    for (double& v : *wcs) v *= scale;
    f.frequencies = std::move(*wcs);
    f.frequencyAxis = FrequencyAxis::MHz;
    return;
  }
  // Each branch leaves exactly one frequency per row, which DropHousekeepingRows needs to trim
  // both alike.
  f.frequencies = Numbers(f.rows);
  f.frequencyAxis = FrequencyAxis::Pixels;
}

void SetLevels(SpectrogramFile& f, int bitpix) {
  // Byte images keep the full fixed range, so their colours are comparable between files; others
  // are stretched to their own finite minimum and maximum.
  if (bitpix == BYTE_IMG) {
    f.low = 0;
    f.high = 255;
    return;
  }
  float low = std::numeric_limits<float>::infinity(), high = -low;
  for (const float v : f.values) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(low <= high)) low = 0, high = 1;  // nothing finite
  // Keeps the scale from having zero width: an image filled with 7 gets levels 7 to 8.
  if (high == low) high = low + 1;
  f.low = low;
  f.high = high;
}

// The digits after the last underscore: a name ending in eight digits, six digits and "_59.fit"
// gives "59". Names of another shape, or with another ending such as ".FIT", give an empty text.
std::string FocusCodeOf(const std::filesystem::path& path) {
  static const std::regex pattern(R"(^.+_\d{8}_\d{6}_(\d+)\.fit$)");
  std::smatch m;
  const std::string name = path.filename().string();
  return std::regex_match(name, m, pattern) ? m[1].str() : std::string();
}

// Needs more than kHousekeepingRows rows and a filled frequency axis. Values lie row after row, so
// shortening the vector removes exactly the last rows: 200 rows become 192, and the rest keep
// their places.
void DropHousekeepingRows(SpectrogramFile& f) {
  f.housekeepingRows = kHousekeepingRows;
  f.rows -= kHousekeepingRows;
  f.values.resize(static_cast<std::size_t>(f.rows) * static_cast<std::size_t>(f.columns));
  f.frequencies.resize(static_cast<std::size_t>(f.rows));
}

}  // namespace

SpectrogramRead ReadSpectrogramFile(const std::filesystem::path& path, NameOf nameOf) {
  const std::string name = path.string();
  const auto fail = [&name](const std::string& why) { return SpectrogramRead{std::nullopt, name + ": " + why}; };
  const PlainFile opened = PlainFile::OpenForReading(name, nameOf);
  if (!opened.isOpen()) return fail(opened.missing() ? "no such file" : opened.refusal());

  ReadOnlyFits fits(opened.nameForLibrary(name));
  if (fits.status() != 0) return fail("not a readable FITS file (" + StatusText(fits.status()) + ")");
  int bitpix = 0, naxis = 0;
  long naxes[9] = {};
  if (fits_get_img_param(fits.get(), 9, &bitpix, &naxis, naxes, &fits.status()) != 0) {
    return fail("not a readable FITS file (" + StatusText(fits.status()) + ")");
  }
  bool image = naxis >= 2 && naxes[0] > 0 && naxes[1] > 0;
  // Further axes are accepted only with length 1: 3600 x 200 x 1 is still a flat image, 3600 x 200
  // x 3 is not.
  for (int i = 2; i < std::min(naxis, 9); ++i) image = image && naxes[i] == 1;
  if (!image) return fail("no 2-D image in the primary HDU");
  if (naxes[0] > kMaxImageSide || naxes[1] > kMaxImageSide) {
    return fail(FormatText("image of %ld x %ld pixels is larger than the %ld x %ld that are drawn", naxes[0],
                           naxes[1], kMaxImageSide, kMaxImageSide));
  }

  // A header may promise more data than the file holds: checked before the
  // pixels are given memory.
  LONGLONG hduStart = 0, dataStart = 0, hduEnd = 0;
  if (fits_get_hduaddrll(fits.get(), &hduStart, &dataStart, &hduEnd, &fits.status()) != 0) {
    return fail("not a readable FITS file (" + StatusText(fits.status()) + ")");
  }
  const auto pixelCount = static_cast<std::uintmax_t>(naxes[0]) * static_cast<std::uintmax_t>(naxes[1]);
  // BITPIX is negative for floating-point pixels, hence abs: -32 means 4 bytes each, so 3600 x 200
  // pixels need 2,880,000 bytes after dataStart.
  const std::uintmax_t dataEnd =
      static_cast<std::uintmax_t>(dataStart) + pixelCount * static_cast<std::uintmax_t>(std::abs(bitpix) / 8);
  if (opened.size() < dataEnd) return fail("image data cut short");

  SpectrogramFile f;
  f.columns = static_cast<int>(naxes[0]);
  f.rows = static_cast<int>(naxes[1]);
  const long long pixels = static_cast<long long>(f.columns) * f.rows;
  f.values.resize(static_cast<std::size_t>(pixels));
  int anyNull = 0;
  // Pixels the file marks as undefined arrive as NaN, which SetLevels skips and the picture leaves
  // as gaps.
  float nullValue = std::numeric_limits<float>::quiet_NaN();
  if (fits_read_img(fits.get(), TFLOAT, 1, pixels, &nullValue, f.values.data(), &anyNull, &fits.status()) != 0) {
    return fail("image data cut short or unreadable (" + StatusText(fits.status()) + ")");
  }
  f.instrument = fits.text("INSTRUME").value_or("");
  f.unit = fits.text("BUNIT").value_or("");
  const bool ours = fits.text("CONTENT").value_or("").find("MERVANE") != std::string::npos;
  if (ours) f.focusCode = FocusCodeOf(path);
  f.stationFormat = ours;
  f.bytePixels = bitpix == BYTE_IMG;
  f.frequencyFile = fits.text("FRQFILE").value_or("");
  SetLevels(f, bitpix);

  const TableAxes table = ReadTableAxes(fits, f.columns, f.rows);
  if (table.unreadable) return fail("table of times and frequencies cut short or unreadable");
  int type = 0;
  // Back to the primary HDU, because both axis functions look up their keys in the current one.
  if (fits_movabs_hdu(fits.get(), 1, &type, &fits.status()) != 0) {
    return fail("not a readable FITS file (" + StatusText(fits.status()) + ")");
  }
  SetTimeAxis(f, fits, table.times);
  SetFrequencyAxis(f, fits, table.frequencies);
  // Comes last, because the table's FREQUENCY column is matched against the full row count. An
  // image of eight rows or fewer is left whole, so at least one row always remains.
  if (ours && f.rows > kHousekeepingRows) DropHousekeepingRows(f);
  return {std::move(f), {}};
}
