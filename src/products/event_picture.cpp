/*
 * Draws one event as a PNG from the station files around it. EventPictures::draw first checks the
 * type and the day's limit, then turns the event into a time window, picks files by the start time
 * in their names and folds them into a WindowGrid. The filled grid gets its title, style and marks
 * and is written under a name made from the event's start and type. The count of the day's
 * pictures is kept between calls and is taken from the folder whenever another day comes up.
 */
#include "products/event_picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/format_text.h"
#include "products/daily_picture.h"
#include "products/observer_picture.h"
#include "products/quicklook_picture.h"

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

std::int64_t MidnightMs(const CalendarDate& date) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(DaysOf(date).time_since_epoch()).count();
}

CalendarDate DateOfMs(std::int64_t ms) {
  // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
  // gives day -1, not day 0.
  const std::int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  return DateOf(std::chrono::sys_days{std::chrono::days{days}});
}

std::string Compact(const CalendarDate& d) { return FormatText("%04d%02d%02d", d.year, d.month, d.day); }

std::string ClockOfMs(std::int64_t ms, const char* format) {
  // Taken from the midnight of its own day, so the result stays within 00:00:00 to 23:59:59; a
  // part of a second is dropped. The format must take three ints.
  const std::int64_t second = (ms - MidnightMs(DateOfMs(ms))) / 1000;
  return FormatText(format, static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                    static_cast<int>(second % 60));
}

// The UTC start of a station file from its name "…_<yyyymmdd>_<hhmmss>_<NN>.fit", in ms.
std::optional<std::int64_t> NamedStartMs(const std::filesystem::path& file) {
  const auto name = ParseDataFileName(file);
  const std::string text = file.filename().string();
  // The 10 skips "_", the eight date digits and "_", so with a three-letter instrument the clock
  // digits begin at index 13.
  const std::size_t at = name ? name->instrument.size() + 10 : 0;
  if (!name || text.size() < at + 6) return std::nullopt;
  int seconds = 0;
  // Reads two digits at a time in base 60: 123456 gives 12, then 754, then 45296 seconds. The name
  // pattern has already made sure these are digits.
  for (std::size_t i = 0; i < 6; i += 2) seconds = seconds * 60 + std::stoi(text.substr(at + i, 2));
  return MidnightMs(name->date) + std::int64_t{seconds} * 1000;
}

struct Window {
  std::int64_t startMs = 0, endMs = 0;
};

// Adds the margins, then cuts a window longer than an hour to one hour around the peak. An event
// from 00:00 to 02:00 with its peak at 01:00 is shown from 00:30 to 01:30. With the peak at 00:10
// the window begins at the margin, 30 s before the event, rather than earlier.
Window WindowOf(const EventBox& event) {
  Window w{event.startMs - EventPictures::kMarginMs, event.endMs + EventPictures::kMarginMs};
  if (w.endMs - w.startMs > EventPictures::kLongestSpanMs) {
    w.startMs = std::max(w.startMs, event.peakMs - EventPictures::kLongestSpanMs / 2);
    w.endMs = w.startMs + EventPictures::kLongestSpanMs;
  }
  return w;
}

// The files that can hold data of `w`: those starting before its end, from
// the last one starting at or before its beginning on.
std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& folder, const std::string& instrument,
                                           Window w) {
  std::vector<std::filesystem::path> files = DayFiles(folder, instrument, DateOfMs(w.startMs));
  // A window is at most an hour long, so it touches no more than two days. The last file of the
  // first day is in both lists, as the second list also looks one day back; the search keeps it
  // from being read twice.
  if (!(DateOfMs(w.endMs) == DateOfMs(w.startMs))) {
    for (std::filesystem::path& file : DayFiles(folder, instrument, DateOfMs(w.endMs))) {
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
    }
  }
  std::vector<std::pair<std::int64_t, std::filesystem::path>> starts;
  for (std::filesystem::path& file : files) {
    if (const auto start = NamedStartMs(file); start && *start < w.endMs) starts.emplace_back(*start, std::move(file));
  }
  std::sort(starts.begin(), starts.end());
  // Files before the last one that starts by the window's beginning are passed over. With starts
  // at 10:00, 10:15 and 10:30 and a window from 10:20 to 10:40, reading begins at 10:15. If all
  // start later, first stays 0 and all are kept.
  std::size_t first = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i].first <= w.startMs) first = i;
  }
  std::vector<std::filesystem::path> chosen;
  for (std::size_t i = first; i < starts.size(); ++i) chosen.push_back(std::move(starts[i].second));
  return chosen;
}

// The window's cells, one column per sweep (or per several, when there are
// more than kMostColumns), taken from the files that share the first's channels.
class WindowGrid {
 public:
  explicit WindowGrid(Window w) : window_(w) {}

  // Returns why `file` cannot be used, empty when it was.
  std::string add(const SpectrogramFile& file) {
    if (file.timeAxis != TimeAxis::Clock || !file.date) return "no UTC times to place it by";
    if (file.rows <= 0 || file.columns <= 0) return "no cells";
    // No rows means no file has been accepted yet. The first usable one sets the layout, even if
    // none of its columns fall into the window, and later ones must match its frequencies exactly.
    if (grid_.rows == 0) start(file);
    if (file.rows != grid_.rows || file.frequencies != grid_.frequencies) return "other channels than the event's";
    const double midnightMs = static_cast<double>(MidnightMs(*file.date));
    const auto columns = static_cast<std::size_t>(file.columns);
    for (std::size_t c = 0; c < columns; ++c) {
      const double offset = midnightMs + file.times[c] * 1000.0 - static_cast<double>(window_.startMs);
      // The window's end is exclusive, and the negated form also skips a NaN time.
      if (!(offset >= 0 && offset < static_cast<double>(window_.endMs - window_.startMs))) continue;
      const auto column = std::min<std::size_t>(static_cast<std::size_t>(offset / columnMs_),
                                                static_cast<std::size_t>(grid_.columns) - 1);
      for (std::size_t r = 0; r < static_cast<std::size_t>(file.rows); ++r) {
        const float v = file.values[r * columns + c];
        float& cell = grid_.values[r * static_cast<std::size_t>(grid_.columns) + column];
        // The largest value wins where several sweeps share a column. A NaN cell fails the
        // comparison, so the first real value replaces it, while a NaN value changes nothing.
        if (!std::isnan(v) && !(v <= cell)) cell = v;
        // Set by real values alone, so files with nothing but blanks in the window still count as
        // no data.
        filled_ = filled_ || !std::isnan(v);
      }
    }
    return {};
  }

  bool filled() const { return filled_; }
  // Moves the cells out, so no add() may follow.
  PictureGrid take() { return std::move(grid_); }

 private:
  void start(const SpectrogramFile& file) {
    const double spanMs = static_cast<double>(window_.endMs - window_.startMs);
    // A column is one sweep wide unless that would exceed the most columns. At 0.25 s per sweep, a
    // 3 minute window gets 720 columns of 250 ms, while a full hour is held to 7200 columns of 500
    // ms.
    columnMs_ = std::max(file.timeStep * 1000.0, spanMs / EventPictures::kMostColumns);
    grid_.columns = std::max(1, static_cast<int>(std::ceil(spanMs / columnMs_)));
    grid_.rows = file.rows;
    grid_.values.assign(static_cast<std::size_t>(grid_.columns) * static_cast<std::size_t>(grid_.rows),
                        std::numeric_limits<float>::quiet_NaN());
    const CalendarDate day = DateOfMs(window_.startMs);
    grid_.timeAxis = TimeAxis::Clock;
    grid_.date = day;
    grid_.timeStart = static_cast<double>(window_.startMs - MidnightMs(day)) / 1000.0;
    // Counted from the midnight of the window's first day, so it passes 86400 when the window
    // crosses midnight: 00:01:00 on the next day is 86460.
    grid_.timeEnd = static_cast<double>(window_.endMs - MidnightMs(day)) / 1000.0;
    grid_.frequencyAxis = file.frequencyAxis;
    grid_.frequencies = file.frequencies;
    grid_.channels = SweepPositions(file);
    grid_.low = file.low;
    grid_.high = file.high;
    grid_.unit = file.unit;
  }

  Window window_;
  double columnMs_ = 1;
  PictureGrid grid_;
  bool filled_ = false;
};

// Matches the names EventPicturePath makes: six clock digits after the prefix, then a type. The
// day's "_daily.png" shares the prefix but fails on the digits. The types must agree with
// IsPicturedType, or pictures would be missed when a day is counted from the folder.
bool IsEventPictureOf(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 8) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  const std::string rest = name.substr(prefix.size() + 6);
  return rest == "_II.png" || rest == "_III.png" || rest == "_IV.png";
}

}  // namespace

// Uses the same window as draw(), so a caller waits for exactly the span that is shown, also for a
// shortened one.
std::int64_t EventPictureEndMs(const EventBox& event) { return WindowOf(event).endMs; }

bool IsPicturedType(std::string_view type) { return type == "II" || type == "III" || type == "IV"; }

std::filesystem::path EventPicturePath(const std::filesystem::path& folder, const std::string& instrument,
                                       const EventBox& event) {
  // Named by the event's own start, not the window's, so drawing the same event again replaces its
  // picture.
  return folder / (instrument + "_" + Compact(DateOfMs(event.startMs)) + "_" +
                   ClockOfMs(event.startMs, "%02d%02d%02d") + "_" + event.type + ".png");
}

EventPictures::EventPictures(std::filesystem::path folder, std::string instrument, int mostPerDay)
    : folder_(std::move(folder)), instrument_(std::move(instrument)), mostPerDay_(mostPerDay) {}

// Remembers one day at a time; going back to an earlier day counts the folder again. A folder that
// cannot be opened counts as 0.
int EventPictures::drawnOn(const CalendarDate& day) {
  if (countedDay_ && *countedDay_ == day) return drawnOnCountedDay_;
  // A day not counted yet (a start, a new day): its pictures already in the folder count.
  const std::string prefix = instrument_ + "_" + Compact(day) + "_";
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    if (IsEventPictureOf(entry.path().filename().string(), prefix)) ++count;
  }
  countedDay_ = day;
  drawnOnCountedDay_ = count;
  return count;
}

EventPictureResult EventPictures::draw(const EventBox& event, PictureStyle style, const PictureMarks& marks) {
  EventPictureResult result;
  result.day = DateOfMs(event.startMs);
  // An event that ends before it starts also keeps the default outcome, NotPictured.
  if (!IsPicturedType(event.type) || !(event.endMs >= event.startMs)) return result;
  result.png = EventPicturePath(folder_, instrument_, event);
  std::error_code error;
  // A picture that already exists may be replaced even on a full day, since that adds no file.
  const bool redrawn = std::filesystem::exists(result.png, error);
  if (!redrawn && drawnOn(result.day) >= mostPerDay_) {
    result.outcome = EventPictureResult::Outcome::DayFull;
    return result;
  }
  const Window window = WindowOf(event);
  WindowGrid cells(window);
  // Files come in time order, so the earliest usable one decides the channels. One that fails is
  // noted and the rest still go in.
  for (const std::filesystem::path& file : FilesOf(folder_, instrument_, window)) {
    const SpectrogramRead read = ReadSpectrogramFile(file);
    if (!read.file) {
      result.leftOut.push_back(read.error);
    } else if (std::string problem = cells.add(*read.file); !problem.empty()) {
      result.leftOut.push_back(file.string() + ": " + problem);
    }
  }
  // Returns before anything is written, so an existing picture stays as it was.
  if (!cells.filled()) {
    result.outcome = EventPictureResult::Outcome::NoData;
    return result;
  }
  PictureGrid grid = cells.take();
  // The title gives the event's own times, without the margins or the cut to an hour.
  grid.title = FormatText("%s   %04d-%02d-%02d   %s %s \u2013 %s UTC", instrument_.c_str(), result.day.year,
                          result.day.month, result.day.day, event.type.c_str(),
                          ClockOfMs(event.startMs, "%02d:%02d:%02d").c_str(),
                          ClockOfMs(event.endMs, "%02d:%02d:%02d").c_str());
  result.problem = WritePicture(InStyle(std::move(grid), style, marks), result.png);
  if (!result.problem.empty()) {
    result.outcome = EventPictureResult::Outcome::Failed;
    return result;
  }
  result.outcome = EventPictureResult::Outcome::Drawn;
  // A new picture has passed through drawnOn() above, so the count belongs to this day. A failed
  // write has returned already and uses up none of the day's limit.
  if (!redrawn) ++drawnOnCountedDay_;
  return result;
}
