/*
 * Folds spectrogram files into a grid of minutes by frequency rows that covers one UTC day.
 * BuildDailyPicture gets candidates from DayFiles, which picks them by name alone, and hands each
 * one it can read to add() in that order. The first usable file fixes the rows, axis, levels and
 * unit, so the order decides what later files are fitted to. picture() copies the grid out with
 * its axes and title and leaves it ready for more files.
 */
#include "products/daily_picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <regex>

#include "base/format_text.h"

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kSecondsPerColumn = kSecondsPerDay / DailyPicture::kColumns;

std::string Compact(const CalendarDate& d) { return FormatText("%04d%02d%02d", d.year, d.month, d.day); }

}  // namespace

std::optional<DataFileName> ParseDataFileName(const std::filesystem::path& file) {
  // The first group is greedy, so an instrument name may itself hold underscores. The fixed digit
  // counts keep std::stoi from failing or overflowing.
  static const std::regex pattern(R"(^(.+)_(\d{4})(\d{2})(\d{2})_\d{6}_\d+\.fit$)");
  std::smatch m;
  // Kept in a variable because the matches point into it.
  const std::string name = file.filename().string();
  if (!std::regex_match(name, m, pattern)) return std::nullopt;
  return DataFileName{m[1].str(), {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])}};
}

std::filesystem::path DailyPicturePath(const std::filesystem::path& folder, const std::string& instrument,
                                       const CalendarDate& date) {
  return folder / (instrument + "_" + Compact(date) + "_daily.png");
}

DailyPicture::DailyPicture(std::string instrument, CalendarDate date)
    : instrument_(std::move(instrument)), date_(date) {}

std::string DailyPicture::add(const SpectrogramFile& file) {
  if (file.timeAxis != TimeAxis::Clock || !file.date) return "no UTC times to place it by";
  if (file.rows <= 0 || file.columns <= 0) return "no cells";
  // This setup runs before any column is placed, so a file whose columns all miss the day still
  // fixes the layout.
  if (empty()) {
    rows_ = std::min(file.rows, kMaxRows);
    cells_.assign(static_cast<std::size_t>(rows_) * kColumns, std::numeric_limits<float>::quiet_NaN());
    frequencyAxis_ = file.frequencyAxis;
    frequencies_.resize(static_cast<std::size_t>(rows_));
    channels_.resize(static_cast<std::size_t>(rows_));
    // With 800 file rows and 400 grid rows, grid row 0 collects file rows 0 and 1 and takes its
    // frequency from row 1; with equal counts each row keeps its own.
    for (int d = 0; d < rows_; ++d) {
      // The file row in the middle of the day's row stands for it.
      const auto middle = static_cast<int>((static_cast<long long>(d) * 2 + 1) * file.rows / (2 * rows_));
      frequencies_[static_cast<std::size_t>(d)] = file.frequencies[static_cast<std::size_t>(middle)];
      channels_[static_cast<std::size_t>(d)] = SweepPositionOf(file, middle);
    }
    low_ = file.low;
    high_ = file.high;
    unit_ = file.unit;
  }
  // The day's grid rows each take the file rows that fall into them.
  std::vector<int> gridRow(static_cast<std::size_t>(file.rows));
  for (int r = 0; r < file.rows; ++r) {
    gridRow[static_cast<std::size_t>(r)] = static_cast<int>(static_cast<long long>(r) * rows_ / file.rows);
  }
  // Shifts the file's seconds onto this day's axis. A file dated the day before gets -86400, so
  // its column at 86430 s, half a minute past midnight, lands at 30 s in column 0.
  const double offset = static_cast<double>((DaysOf(*file.date) - DaysOf(date_)).count()) * kSecondsPerDay;
  for (int c = 0; c < file.columns; ++c) {
    const double t = file.times[static_cast<std::size_t>(c)] + offset;
    // The negated range also skips a time that is NaN.
    if (!(t >= 0 && t < kSecondsPerDay)) continue;
    // A column is 60 s wide, so 3725 s falls into column 62. The cap guards the index against
    // rounding at the end of the day.
    const int column = std::min(kColumns - 1, static_cast<int>(t / kSecondsPerColumn));
    for (int r = 0; r < file.rows; ++r) {
      const float v = file.values[static_cast<std::size_t>(r) * file.columns + c];
      float& cell = cells_[static_cast<std::size_t>(gridRow[static_cast<std::size_t>(r)]) * kColumns + column];
      // The negated comparison is also true while the cell is NaN, which lets the first value in;
      // a plain v > cell would leave the grid empty.
      if (!std::isnan(v) && !(v <= cell)) cell = v;
    }
  }
  return {};
}

PictureGrid DailyPicture::picture() const {
  PictureGrid g;
  g.columns = kColumns;
  g.rows = rows_;
  g.values = cells_;
  g.timeAxis = TimeAxis::Clock;
  g.timeStart = 0;
  g.timeEnd = kSecondsPerDay;
  g.wrapAtMidnight = false;  // the axis ends at 24:00:00
  g.frequencyAxis = frequencyAxis_;
  g.frequencies = frequencies_;
  g.channels = channels_;
  g.date = date_;
  g.low = low_;
  g.high = high_;
  g.unit = unit_;
  g.plotWidth = kColumns;
  g.title = FormatText("%s   %04d-%02d-%02d   00:00 \u2013 24:00 UTC   %s", instrument_.c_str(), date_.year,
                       date_.month, date_.day, unit_.c_str());
  return g;
}

std::vector<std::filesystem::path> DayFiles(const std::filesystem::path& folder, const std::string& instrument,
                                            const CalendarDate& date) {
  const CalendarDate dayBefore = DateOf(DaysOf(date) - std::chrono::days{1});
  std::vector<std::filesystem::path> today, before;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = ParseDataFileName(entry.path());
    if (!name || name->instrument != instrument) continue;
    if (name->date == date) today.push_back(entry.path());
    if (name->date == dayBefore) before.push_back(entry.path());
  }
  // Names sort by their start time.
  std::sort(today.begin(), today.end());
  // These names share instrument and date, so the largest is the latest start. It goes in front to
  // keep the time order.
  if (!before.empty()) today.insert(today.begin(), *std::max_element(before.begin(), before.end()));
  return today;
}

DailyBuild BuildDailyPicture(const std::filesystem::path& folder, const std::string& instrument,
                             const CalendarDate& date) {
  DailyBuild build{DailyPicture(instrument, date), {}};
  for (const std::filesystem::path& file : DayFiles(folder, instrument, date)) {
    const SpectrogramRead read = ReadSpectrogramFile(file);
    if (!read.file) {
      build.problems.push_back(read.error);
      continue;
    }
    // A file without a column on this day is not a problem: add() returns empty for it, as for an
    // earlier file that ended before midnight.
    if (std::string problem = build.picture.add(*read.file); !problem.empty()) {
      build.problems.push_back(file.string() + ": " + problem);
    }
  }
  return build;
}
