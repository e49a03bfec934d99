#pragma once
// The day's picture: every spectrogram file of one instrument and one UTC day
// placed at its time on a single 00-24 h axis, with the hours without data
// left as gaps. The day is held in a small grid (one column per minute), so
// a new file is folded in without reading the day's other files again; a
// grid that starts afresh (a restart, the tool) is built from the day's
// files in the folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "products/quicklook_picture.h"
#include "products/spectrogram_file.h"

// What this station's data file names tell: "<instrument>_<yyyymmdd>_<hhmmss>_<NN>.fit".
struct DataFileName {
  std::string instrument;
  CalendarDate date;
};
std::optional<DataFileName> ParseDataFileName(const std::filesystem::path& file);

// "<instrument>_<yyyymmdd>_daily.png" in `folder`.
std::filesystem::path DailyPicturePath(const std::filesystem::path& folder, const std::string& instrument,
                                       const CalendarDate& date);

class DailyPicture {
 public:
  static constexpr int kColumns = 1440;  // one per minute
  static constexpr int kMaxRows = 400;   // more rows than the plot has pixels are reduced

  DailyPicture(std::string instrument, CalendarDate date);

  // Folds in the columns of `file` that fall on this day (a file that runs
  // past midnight gives its later part to the next day). A cell keeps the
  // largest value that fell into it. The first file sets the frequency axis,
  // levels and unit; a later file with another row count is fitted to them
  // row by row. Returns why nothing could be taken (no clock times, no
  // date), empty otherwise.
  std::string add(const SpectrogramFile& file);

  bool empty() const { return rows_ == 0; }
  const std::string& instrument() const { return instrument_; }
  const CalendarDate& date() const { return date_; }
  PictureGrid picture() const;

 private:
  std::string instrument_;
  CalendarDate date_;
  int rows_ = 0;
  std::vector<float> cells_;  // rows_ x kColumns, NaN = no data
  std::vector<double> frequencies_;
  std::vector<int> channels_;  // the sweep position each row stands for
  FrequencyAxis frequencyAxis_ = FrequencyAxis::Pixels;
  float low_ = 0, high_ = 255;
  std::string unit_;
};

// The files that can hold data of `date` for `instrument` in `folder`: the
// day's own files and the last file of the day before (it may run past
// midnight), in time order.
std::vector<std::filesystem::path> DayFiles(const std::filesystem::path& folder, const std::string& instrument,
                                            const CalendarDate& date);

// A day's picture built from the files in `folder`; `problems` names each
// file that could not be read or placed.
struct DailyBuild {
  DailyPicture picture;
  std::vector<std::string> problems;
};
DailyBuild BuildDailyPicture(const std::filesystem::path& folder, const std::string& instrument,
                             const CalendarDate& date);
