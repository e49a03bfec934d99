/*
 * Callers hand in written files, ended events and masked channels, which are held under one mutex,
 * and a worker thread turns them into pictures. For each queued file the thread reads the
 * spectrogram, writes its quick-look picture, updates the day's picture, and then draws the
 * waiting events whose data that file completes. The lock covers only the handing over: the thread
 * copies or moves out what it needs and draws without it, so callers are not held up by a drawing.
 * The day's picture and the event pictures' state belong to the thread alone and need no lock.
 */
#include "recording/quicklook_worker.h"

#include <algorithm>
#include <chrono>

#include "base/format_text.h"
#include "products/observer_picture.h"
#include "products/quicklook_picture.h"

namespace {

// The UTC time up to which a file holds data, in ms.
std::optional<std::int64_t> FileEndMs(const SpectrogramFile& file) {
  // Without a clock axis, a date or any spectra there is no end time, and draw() then leaves the
  // events waiting for a later file.
  if (file.timeAxis != TimeAxis::Clock || !file.date || file.times.empty()) return std::nullopt;
  const auto midnight = std::chrono::duration_cast<std::chrono::milliseconds>(DaysOf(*file.date).time_since_epoch());
  // The end lies one step past the last time: 3599.75 s with a step of 0.25 s gives midnight plus
  // 3,600,000 ms.
  return midnight.count() + static_cast<std::int64_t>((file.times.back() + file.timeStep) * 1000.0);
}

// Appends first and trims afterwards, so with `most` at 64 the 65th item pushes out the oldest.
template <typename T>
void PushBounded(std::deque<T>& items, T item, std::size_t most) {
  items.push_back(std::move(item));
  while (items.size() > most) items.pop_front();
}

}  // namespace

QuicklookWorker::QuicklookWorker(Report report, Style style, Drawn drawn)
    : report_(std::move(report)), style_(std::move(style)), drawn_(std::move(drawn)) {}

// The thread must have ended before the members go, since Execute() uses them; a base class
// destructor would run too late for that.
QuicklookWorker::~QuicklookWorker() { finish(); }

void QuicklookWorker::fitsFileWritten(const std::filesystem::path& fitsFile) {
  // Asked on the caller's thread and stored with the file, so a later change of settings leaves
  // files already queued as they were.
  const std::optional<PictureStyle> style = style_ ? style_() : PictureStyle::Observer;
  if (!style) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({fitsFile, *style});
  }
  // The file is in the queue before the thread is started or woken, so next() can find it.
  start();
  wake();
}

// Does not wake the thread: the event's own picture comes with a later file or at the end.
void QuicklookWorker::eventEnded(const EventBox& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  PushBounded(events_, event, kMostMarkedEvents);
  if (IsPicturedType(event.type)) PushBounded(waiting_, event, kMostWaitingEvents);
}

// Replaces the whole list; an empty one unmasks every channel.
void QuicklookWorker::channelsMasked(std::vector<int> channels) {
  std::lock_guard<std::mutex> lock(mutex_);
  masked_ = std::move(channels);
}

void QuicklookWorker::finish() {
  terminate();
  waitFor();
}

void QuicklookWorker::Execute() {
  // Ends only with an empty queue: every file queued before finish() gets its
  // pictures. `ending` is read first, so no file queued before it is missed.
  for (;;) {
    const bool ending = terminated();
    if (const auto file = next()) {
      draw(*file);
    } else if (ending) {
      // No further file will come, so every event still waiting is drawn now, in the style of the
      // last file taken.
      drawEvents(std::nullopt, latestStyle_);
      return;
    } else {
      sleepUntilWoken();
    }
  }
}

std::optional<QuicklookWorker::File> QuicklookWorker::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  File file = std::move(queue_.front());
  queue_.pop_front();
  return file;
}

PictureMarks QuicklookWorker::marks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {masked_, {events_.begin(), events_.end()}};
}

void QuicklookWorker::draw(const File& file) {
  // Set before reading, so even an unreadable file decides the style of the final event pictures.
  latestStyle_ = file.style;
  const SpectrogramRead read = ReadSpectrogramFile(file.path);
  if (!read.file) {
    report_(LogLevel::kWarning, FormatText("$HST:Quick-look picture not written: %s", read.error.c_str()));
    return;
  }
  const PictureMarks marks = this->marks();
  const std::filesystem::path png = QuicklookPath(file.path);
  if (const std::string problem = WritePicture(InStyle(FilePicture(*read.file, file.path), file.style, marks), png);
      !problem.empty()) {
    report_(LogLevel::kWarning, FormatText("$HST:Quick-look picture %s not written: %s", png.c_str(), problem.c_str()));
  } else if (drawn_) {
    drawn_(std::filesystem::absolute(png));
  }
  // Reached even when the quick-look picture could not be written; only an unreadable file skips
  // the day's picture.
  updateDaily(file, *read.file, marks);
  const auto name = ParseDataFileName(file.path);
  const std::optional<std::int64_t> written = FileEndMs(*read.file);
  if (!name || !written) return;
  if (!eventPictures_ || eventPictures_->folder() != file.path.parent_path() ||
      eventPictures_->instrument() != name->instrument) {
    eventPictures_.emplace(file.path.parent_path(), name->instrument);
  }
  drawEvents(written, file.style);
}

void QuicklookWorker::updateDaily(const File& file, const SpectrogramFile& spectrogram, const PictureMarks& marks) {
  const auto name = ParseDataFileName(file.path);
  if (!name) return;  // not a station file name: no day to put it in
  const std::filesystem::path folder = file.path.parent_path();
  const std::filesystem::path png = DailyPicturePath(folder, name->instrument, name->date);
  if (!daily_ || daily_->instrument() != name->instrument || !(daily_->date() == name->date)) {
    // A day not held yet (the first file after a start, or a new day): built
    // once from the day's files, this one among them.
    DailyBuild build = BuildDailyPicture(folder, name->instrument, name->date);
    for (const std::string& problem : build.problems) {
      report_(LogLevel::kWarning, FormatText("$HST:Daily picture %s leaves out %s", png.c_str(), problem.c_str()));
    }
    // The build has already read this file from the folder, so add() is left to the other branch.
    daily_ = std::move(build.picture);
  } else if (const std::string problem = daily_->add(spectrogram); !problem.empty()) {
    report_(LogLevel::kWarning,
            FormatText("$HST:Daily picture %s leaves out %s: %s", png.c_str(), file.path.c_str(), problem.c_str()));
    return;
  }
  if (daily_->empty()) return;
  if (const std::string problem = WritePicture(InStyle(daily_->picture(), file.style, marks), png); !problem.empty()) {
    report_(LogLevel::kWarning, FormatText("$HST:Daily picture %s not written: %s", png.c_str(), problem.c_str()));
  }
}

void QuicklookWorker::drawEvents(std::optional<std::int64_t> writtenMs, PictureStyle style) {
  if (!eventPictures_) return;
  std::vector<EventBox> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The end itself counts as written: with data up to 3,600,000 ms, an event picture ending
    // there is ready and one ending at 3,600,001 waits.
    const auto isReady = [&](const EventBox& e) { return !writtenMs || EventPictureEndMs(e) <= *writtenMs; };
    std::copy_if(waiting_.begin(), waiting_.end(), std::back_inserter(ready), isReady);
    // Removed under the same lock as the copy and before drawing, so no event slips in between and
    // a failed picture is not tried again.
    std::erase_if(waiting_, isReady);
  }
  // marks() takes the mutex itself, so the block above must have released it.
  const PictureMarks marks = this->marks();
  for (const EventBox& event : ready) {
    const EventPictureResult result = eventPictures_->draw(event, style, marks);
    for (const std::string& problem : result.leftOut) {
      report_(LogLevel::kWarning,
              FormatText("$HST:Event picture %s leaves out %s", result.png.c_str(), problem.c_str()));
    }
    if (result.outcome == EventPictureResult::Outcome::Failed) {
      report_(LogLevel::kWarning,
              FormatText("$HST:Event picture %s not written: %s", result.png.c_str(), result.problem.c_str()));
    } else if (result.outcome == EventPictureResult::Outcome::DayFull && !(dayFullSaid_ == result.day)) {
      // Said once a day: the events beyond are still boxed in the day's pictures.
      dayFullSaid_ = result.day;
      report_(LogLevel::kInfo, FormatText("$HST:Event pictures of %04d-%02d-%02d: the day has its %d, no more are drawn",
                                          result.day.year, result.day.month, result.day.day,
                                          EventPictures::kMostPerDay));
    }
  }
}
