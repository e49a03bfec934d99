#pragma once
// A picture of one event beside the day's event list: the event with half a
// minute before its start and after its end, drawn from the FITS files of
// its instrument in the data folder (the event may run across file
// boundaries and across midnight), named after the event:
// "<instrument>_<yyyymmdd>_<hhmmss>_<type>.png" of its start. Only events of
// type II, III and IV get one, and at most a bounded number per UTC day.
//
// The files are read as untrusted input: a file that cannot be read, or
// whose channels differ from the first file's, is left out and named.
// One EventPictures per data folder and instrument, used from one thread
// (it counts the day's pictures); drawing reads files and may take tens of
// milliseconds, so it belongs on a worker, never on the station's cycle.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "products/picture_marks.h"
#include "products/spectrogram_file.h"

// Whether an event of `type` gets a picture: "II", "III" or "IV".
bool IsPicturedType(std::string_view type);

// The time up to which the files must be written before the picture of
// `event` holds all it shows (UTC, ms).
std::int64_t EventPictureEndMs(const EventBox& event);

std::filesystem::path EventPicturePath(const std::filesystem::path& folder, const std::string& instrument,
                                       const EventBox& event);

struct EventPictureResult {
  enum class Outcome {
    Drawn,        // `png` written
    NotPictured,  // a type that gets no picture
    DayFull,      // the day has its most pictures already
    NoData,       // no file holds data of the event's time
    Failed,       // the picture could not be written: `problem`
  };
  Outcome outcome = Outcome::NotPictured;
  CalendarDate day;  // UTC, of the event's start
  std::filesystem::path png;
  std::string problem;
  std::vector<std::string> leftOut;  // files that could not be used, each with the reason
};

class EventPictures {
 public:
  static constexpr int kMostPerDay = 100;
  static constexpr std::int64_t kMarginMs = 30000;          // before the start and after the end
  static constexpr std::int64_t kLongestSpanMs = 3600000;   // a longer event is shown around its peak
  static constexpr int kMostColumns = 7200;                 // more sweeps than this share a column

  EventPictures(std::filesystem::path folder, std::string instrument, int mostPerDay = kMostPerDay);

  // Draws the picture of `event` in `style` with `marks` (the event's own
  // box among them or not). Call it once the files up to the event's end
  // plus kMarginMs have been written.
  EventPictureResult draw(const EventBox& event, PictureStyle style, const PictureMarks& marks);

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& instrument() const { return instrument_; }

 private:
  int drawnOn(const CalendarDate& day);

  std::filesystem::path folder_;
  std::string instrument_;
  int mostPerDay_;
  std::optional<CalendarDate> countedDay_;
  int drawnOnCountedDay_ = 0;
};
