#include "recording/quicklook_worker.h"

#include "base/format_text.h"
#include "products/quicklook_picture.h"

QuicklookWorker::QuicklookWorker(Report report, std::function<bool()> wanted, Drawn drawn)
    : report_(std::move(report)), wanted_(std::move(wanted)), drawn_(std::move(drawn)) {}

QuicklookWorker::~QuicklookWorker() { finish(); }

void QuicklookWorker::fitsFileWritten(const std::filesystem::path& fitsFile) {
  if (wanted_ && !wanted_()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(fitsFile);
  }
  start();
  wake();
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
      return;
    } else {
      sleepUntilWoken();
    }
  }
}

std::optional<std::filesystem::path> QuicklookWorker::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  std::filesystem::path file = std::move(queue_.front());
  queue_.pop_front();
  return file;
}

void QuicklookWorker::draw(const std::filesystem::path& fitsFile) {
  const SpectrogramRead read = ReadSpectrogramFile(fitsFile);
  if (!read.file) {
    report_(LogLevel::kWarning, FormatText("$HST:Quick-look picture not written: %s", read.error.c_str()));
    return;
  }
  const std::filesystem::path png = QuicklookPath(fitsFile);
  if (const std::string problem = WritePicture(FilePicture(*read.file, fitsFile), png); !problem.empty()) {
    report_(LogLevel::kWarning, FormatText("$HST:Quick-look picture %s not written: %s", png.c_str(), problem.c_str()));
  } else if (drawn_) {
    drawn_(std::filesystem::absolute(png));
  }
  updateDaily(fitsFile, *read.file);
}

void QuicklookWorker::updateDaily(const std::filesystem::path& fitsFile, const SpectrogramFile& file) {
  const auto name = ParseDataFileName(fitsFile);
  if (!name) return;  // not a station file name: no day to put it in
  const std::filesystem::path folder = fitsFile.parent_path();
  const std::filesystem::path png = DailyPicturePath(folder, name->instrument, name->date);
  if (!daily_ || daily_->instrument() != name->instrument || !(daily_->date() == name->date)) {
    // A day not held yet (the first file after a start, or a new day): built
    // once from the day's files, this one among them.
    DailyBuild build = BuildDailyPicture(folder, name->instrument, name->date);
    for (const std::string& problem : build.problems) {
      report_(LogLevel::kWarning, FormatText("$HST:Daily picture %s leaves out %s", png.c_str(), problem.c_str()));
    }
    daily_ = std::move(build.picture);
  } else if (const std::string problem = daily_->add(file); !problem.empty()) {
    report_(LogLevel::kWarning,
            FormatText("$HST:Daily picture %s leaves out %s: %s", png.c_str(), fitsFile.c_str(), problem.c_str()));
    return;
  }
  if (daily_->empty()) return;
  if (const std::string problem = WritePicture(daily_->picture(), png); !problem.empty()) {
    report_(LogLevel::kWarning, FormatText("$HST:Daily picture %s not written: %s", png.c_str(), problem.c_str()));
  }
}
