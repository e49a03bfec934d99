#pragma once
// Reads the 2-D image of a FITS file's primary HDU, with whatever axes its
// file tells: this station's files carry a table of column times and channel
// frequencies; files of other programs may have WCS keywords, or nothing but
// the pixels. Used by the pictures drawn beside the data. Any thread; cfitsio
// is built reentrant, so reading here may run while the station writes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/plain_file.h"

enum class TimeAxis {
  Clock,    // seconds since 00:00 UTC of `date` (may pass 86400 after midnight)
  Seconds,  // seconds from an unknown start
  Pixels,   // column numbers
};

enum class FrequencyAxis {
  MHz,
  Pixels,  // row numbers
};

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

inline std::chrono::sys_days DaysOf(const CalendarDate& d) {
  return std::chrono::year{d.year} / std::chrono::month{static_cast<unsigned>(d.month)} /
         std::chrono::day{static_cast<unsigned>(d.day)};
}

inline CalendarDate DateOf(std::chrono::sys_days days) {
  const std::chrono::year_month_day ymd{days};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

struct SpectrogramFile {
  int columns = 0;  // time
  int rows = 0;     // frequency; row 0 is the image's first row, drawn at the top
  std::vector<float> values;  // rows x columns, time running fastest
  TimeAxis timeAxis = TimeAxis::Pixels;
  std::vector<double> times;  // one per column, the column's start, in the unit of `timeAxis`
  double timeStep = 1;        // length of the last column
  std::optional<CalendarDate> date;
  FrequencyAxis frequencyAxis = FrequencyAxis::Pixels;
  std::vector<double> frequencies;  // one per row
  float low = 0, high = 255;        // colour scale levels: 0..255 for 8-bit images, else the data's range
  std::string instrument;           // INSTRUME, empty when absent
  std::string unit;                 // BUNIT, empty when absent
  std::string focusCode;            // the two digits ending this station's file names, else empty
  int housekeepingRows = 0;         // rows at the bottom that hold no sky data (already removed)
  bool stationFormat = false;       // written by this station (its CONTENT text)
  bool bytePixels = false;          // 8-bit pixels (BITPIX 8)
  std::string frequencyFile;        // FRQFILE, empty when absent
};

// The sweep position a row of `file` holds: image row r holds position
// (all rows - 1 - r), the housekeeping rows counted.
inline int SweepPositionOf(const SpectrogramFile& file, int row) { return file.rows + file.housekeepingRows - 1 - row; }

// The sweep position of every row of `file`.
inline std::vector<int> SweepPositions(const SpectrogramFile& file) {
  std::vector<int> positions(static_cast<std::size_t>(file.rows));
  for (int r = 0; r < file.rows; ++r) positions[static_cast<std::size_t>(r)] = SweepPositionOf(file, r);
  return positions;
}

struct SpectrogramRead {
  std::optional<SpectrogramFile> file;
  std::string error;  // why there is no file: names the file and the fault
};

// The longest side of an image that is read: a picture of a larger one would
// be no use, and its pixels would take too much memory.
constexpr long kMaxImageSide = 20000;

// Reads `path`. Missing, truncated or non-FITS files, files without a 2-D
// image in the primary HDU and images with a side beyond kMaxImageSide give
// an error; nothing is given memory before the file is known to hold it.
// This station's housekeeping rows (the last eight image rows of a file with
// more than eight channels) are left out of `values`.
// The file is opened as a station file (NameOf::Station: no link, one link
// only) or, for a file the operator names, as one that may be a link; what
// stands there instead of a plain file is the error ("is a FIFO, not a plain
// file").
SpectrogramRead ReadSpectrogramFile(const std::filesystem::path& path, NameOf nameOf = NameOf::Station);
