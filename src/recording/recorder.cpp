/*
 * Turns what acquisition reports into FITS files, light-curve rows and overview files.
 * checkFolders() blanks the setting of a missing folder and keeps its configured text in watched_;
 * before a product is written, folderMissing() looks for that folder again and restores the
 * setting if it is back. Light-curve paths gather until dayRolledOver() and overview paths until
 * overviewEnded(), since listeners are told of finished files only.
 */
#include "recording/recorder.h"

#include <algorithm>
#include <system_error>

#include "base/format_text.h"

namespace {

// With the error_code overload, a path that cannot be queried counts as absent instead of
// throwing. So does a plain file of that name.
bool FolderExists(std::string_view folder) {
  if (folder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(folder), error);
}

}  // namespace

// The rows must follow the order of Folder: watched() indexes them by the enum, and
// missingFolders() pairs them with role names by position.
Recorder::Recorder(RecorderServices services, RecorderEvents& events)
    : services_(std::move(services)),
      events_(events),
      watched_{{&StationConfig::logpath, "Logfile path error", {}},
               {&StationConfig::datapath, "Datafile path error", {}},
               {&StationConfig::lcpath, "Light curve path error", {}},
               {&StationConfig::ovspath, "Spectral overview path error", {}}} {}

void Recorder::fileComplete(const std::optional<FileSamples>& file) {
  if (settings().fitsenable != 1) return;
  if (file && !file->holdsWholeSweep()) {
    // Such a file would show nothing.
    services_.hostMessage(LogLevel::kWarning, FormatText("$HST:%d samples, less than one whole sweep: no FITS file written",
                                                         file->storedSamples - file->firstStoredSample));
    return;
  }
  if (file) {
    // A file the buffer could hold arms the error below again, so a later failure is reported
    // anew.
    unwritableFileReported_ = false;
    writeFitsFile(*file);
  } else if (!unwritableFileReported_) {
    // With a file time of 0 every sample ends a file: said once, not per sample.
    services_.hostMessage(LogLevel::kError,
                          "$HST:FITS file not written: the spectrogram buffer holds no file of this size");
    unwritableFileReported_ = true;
  }
}

void Recorder::writeFitsFile(const FileSamples& file) {
  const bool markedMissing = folderMissing(Folder::Data);  // may put the folder back into the settings
  const StationConfig& s = settings();
  // A folder that vanished since the last look takes this file to the
  // working folder at once, as a light-curve row goes there: the file is
  // not lost to the next look.
  const bool dataFolderMissing = markedMissing || (!s.datapath.empty() && !FolderExists(s.datapath.view()));
  FitsInput input;
  input.spectrogram = file.spectrogram;
  input.channels = file.channels;
  input.columns = file.columns;
  input.firstStoredSample = file.firstStoredSample;
  input.storedSamples = file.storedSamples;
  input.sweepsPerSecond = file.sweepsPerSecond;
  input.start = CalendarFromDateTime(file.start);
  input.channelFrequency = file.channelFrequency.data();
  input.calibration = file.calibration;
  input.mmode = file.mode;
  input.focusCode = file.focusCode;
  input.frqfile = file.program;
  input.datapath = dataFolderMissing ? std::string_view() : s.datapath.view();
  input.instrument = s.instrument.view();
  input.origin = s.origin.view();
  input.latitudeCode = s.latitudeCode;
  input.latitude = s.latitude;
  input.longitudeCode = s.longitudeCode;
  input.longitude = s.longitude;
  input.height = s.height;
  input.agclevel = s.agclevel;
  const FitsReport report = fits_.SaveFitsFile(input);
  // Counted before events_ hears of the file, so a handler that reads fitsCounts() finds it
  // included.
  countFitsFile(report.status == 0);
  services_.hostMessage(report.hostMessageLevel, report.hostMessage);
  // No warning comes when no data folder is configured: dataFolderMissing stays false for a
  // setting that is simply empty.
  if (dataFolderMissing && report.status == 0) {
    services_.hostMessage(LogLevel::kWarning, FormatText("$HST:Datafile path missing: %s written to the working folder",
                                                         report.fileName.c_str()));
  }
  events_.fitsFileAttempted(report);
  if (report.status == 0) {
    tellProductListeners(&ProductEvents::fitsFileWritten, std::filesystem::absolute(report.fileName));
  }
}

void Recorder::countFitsFile(bool written) {
  if (!written) {
    ++fitsCounts_.failed;
    return;
  }
  ++fitsCounts_.written;
  fitsCounts_.lastWrittenEpochMilliseconds = services_.clock.epochMilliseconds();
}

void Recorder::lightcurveRowClosed(const LightcurveRowDue& row) {
  const ClockSnapshot& now = services_.clock;
  // A folder that has come back takes the row again. Otherwise the writer is
  // given the folder as configured and checks it itself at the moment of the
  // row, so the first row after the folder vanished lands in the working folder.
  folderMissing(Folder::Lightcurve);
  // While the folder is missing, checkFolders() has blanked lcpath, so the configured text comes
  // from the watched entry.
  const std::optional<std::string>& reportedMissing = watched(Folder::Lightcurve).missing;
  const std::string folder = reportedMissing ? *reportedMissing : settings().lcpath.str();
  const LightcurveWrite write =
      lightcurveFile_.Append(folder, LightcurveFileName("", row.kind, now, settings().titlecomment.view()),
                             LightcurveHeader(row.frequencies, settings().agclevel),
                             LightcurveRow(row.time, row.values));
  for (const LevelledText& message : write.hostMessages) services_.hostMessage(message.level, message.text);
  if (!write.written) return;
  const std::pair written(std::filesystem::absolute(write.fileName), DayNumber(now));
  // Many rows go to one file, so a path is kept once per day. A failed row has returned above and
  // adds none.
  if (std::find(lightcurvePaths_.begin(), lightcurvePaths_.end(), written) == lightcurvePaths_.end()) {
    lightcurvePaths_.push_back(written);
  }
}

void Recorder::overviewStarted(std::uint32_t focusCode) {
  const ClockSnapshot& now = services_.clock;
  // Must come before the names are built, because it can restore the ovspath they use.
  const bool missing = folderMissing(Folder::Overview);
  const StationConfig& s = settings();
  const auto name = [&](std::string_view extension) {
    return OverviewFileName(s.ovspath.view(), s.instrument.view(), s.titlecomment.view(), now, focusCode, extension);
  };
  // An open error is only reported here; overviewEnded() finds out which files are open.
  for (const std::string& message : overviewFiles_.Open(name(".prn"), name(".csv"), OverviewHeader(s.agclevel))) {
    services_.hostMessage(LogLevel::kError, message);
  }
  overviewPaths_ = {std::filesystem::absolute(name(".prn")), std::filesystem::absolute(name(".csv"))};
  if (missing) {
    services_.hostMessage(LogLevel::kWarning,
                          FormatText("$HST:Spectral overview path missing: %s and %s written to the working folder",
                                     name(".prn").c_str(), name(".csv").c_str()));
  }
}

void Recorder::overviewStep(const OverviewStep& step) { overviewFiles_.WriteRow(OverviewRow(step)); }

void Recorder::overviewEnded() {
  // Read before Close(), which ends the open state. If neither file is open, listeners hear
  // nothing.
  const bool written = overviewFiles_.prnOpen() || overviewFiles_.csvOpen();
  overviewFiles_.Close();
  if (written && overviewPaths_.size() == 2) {
    tellProductListeners(&ProductEvents::overviewFilesClosed, overviewPaths_[0], overviewPaths_[1]);
  }
  // A second end without a new start then finds no paths and tells nothing.
  overviewPaths_.clear();
}

void Recorder::dayRolledOver() {
  fits_.ResetFileCounter();
  lightcurveFile_.headerNeeded = true;
  // Rows of the new day may already have gone to its own files: those stay.
  std::vector<std::filesystem::path> complete;
  // The clock snapshot must already show the new day, or the past day's files would pass for
  // today's and stay listed. At the turn to 20240102, entries marked 20240101 move to `complete`
  // and those marked 20240102 remain.
  const std::uint32_t today = DayNumber(services_.clock);
  std::erase_if(lightcurvePaths_, [&](const auto& file) {
    if (file.second == today) return false;
    complete.push_back(file.first);
    return true;
  });
  if (!complete.empty()) tellProductListeners(&ProductEvents::lightcurveDayComplete, complete);
}

void Recorder::checkFolders() {
  // A missing folder becomes empty (its files go to the working folder) and
  // is boxed once; it is reported again only when the file names another
  // missing folder, and its return is logged.
  StationConfig checked = settings();
  for (WatchedFolder& folder : watched_) {
    FixedText<120>& setting = checked.*folder.setting;
    if (FolderExists(setting.view())) {
      if (!folder.missing) continue;
      // Put in force before folderReturned(), which reads the folder's name from the settings.
      // Folders blanked earlier in this loop go in with it.
      services_.settings.replace(checked);
      folderReturned(folder);
      continue;
    }
    // Relies on the station file having been read since the last check: a setting still blank from
    // that check would count as a new name and overwrite the text kept in `missing`.
    const std::string configured = setting.str();
    setting.clear();
    if (folder.missing == configured) continue;
    // An unset folder is stored as an empty string: it is boxed once, yet folderMissing() and
    // missingFolders() pass over it.
    folder.missing = configured;
    services_.showBox(LogLevel::kWarning, "Path does not exist", folder.caption,
                      configured.empty() ? "no folder set" : configured);
  }
  services_.settings.replace(std::move(checked));
}

std::vector<std::pair<std::string, std::string>> Recorder::missingFolders() const {
  // In the order of Folder.
  static const char* const kRoles[] = {"log", "data", "lightcurve", "overview"};
  // A folder added to the enum without a role name stops the build here.
  static_assert(std::size(kRoles) == static_cast<std::size_t>(Folder::Count));
  std::vector<std::pair<std::string, std::string>> missing;
  for (std::size_t i = 0; i < std::size(watched_); ++i) {
    const std::optional<std::string>& configured = watched_[i].missing;
    if (configured && !configured->empty()) missing.emplace_back(kRoles[i], *configured);
  }
  return missing;
}

void Recorder::folderReturned(WatchedFolder& folder) {
  // Cleared first, so a logFolderReturned() handler that calls missingFolders() no longer finds
  // this folder. The caller must already have put the name back into the settings for the message
  // below.
  folder.missing.reset();
  services_.hostMessage(LogLevel::kInfo, FormatText("$HST:Folder %s is available, its files go there again",
                                                    (settings().*folder.setting).c_str()));
  if (folder.setting == &StationConfig::logpath) events_.logFolderReturned();
}

// Looks at the disk only for a folder already reported missing; one that vanished since the last
// check gives false, which is why writeFitsFile() tests its folder itself.
bool Recorder::folderMissing(Folder which) {
  WatchedFolder& folder = watched(which);
  if (folder.missing && !folder.missing->empty() && FolderExists(*folder.missing)) {
    services_.settings.change([&folder](StationConfig& restored) { restored.*folder.setting = *folder.missing; });
    folderReturned(folder);
  }
  return folder.missing && !folder.missing->empty();
}
