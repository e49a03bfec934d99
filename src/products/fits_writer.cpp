#include "products/fits_writer.h"

#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "products/fits_image.h"
#include "products/unique_file_name.h"
#include "base/format_text.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

unsigned U(int value) { return static_cast<unsigned>(value); }

std::chrono::year_month_day DateOf(const LocalTime& t) {
  return std::chrono::year{t.year} / std::chrono::month{U(t.month)} / std::chrono::day{U(t.day)};
}

std::string SlashDate(const std::chrono::year_month_day& date) {
  return FormatText("%04d/%02u/%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                    static_cast<unsigned>(date.day()));
}

// The time axis of one file. All times count from midnight of the start
// date; milliseconds of the start are left out except in TIME-OBS.
struct FitsTimes {
  double step = 0;      // s between two columns
  int startSecond = 0;  // second of the start day
  std::chrono::year_month_day endDate;
  int endHour = 0, endMinute = 0, endSecond = 0;  // time of day on endDate
};

FitsTimes TimesOf(const LocalTime& start, int columns, int sweepsPerSecond) {
  FitsTimes t;
  t.step = 1.0 / sweepsPerSecond;
  t.startSecond = start.hour * 3600 + start.minute * 60 + start.second;
  const double end = t.startSecond + columns * t.step;
  // A file that runs past midnight ends on a later date; readers reject a
  // time of day of 24:00 or more.
  const double days = std::floor(end / kSecondsPerDay);
  const double endOfDay = end - days * kSecondsPerDay;
  t.endDate = std::chrono::sys_days{DateOf(start)} + std::chrono::days{static_cast<int>(days)};
  t.endHour = static_cast<int>(endOfDay / 3600);
  t.endMinute = static_cast<int>(endOfDay / 60 - t.endHour * 60);
  t.endSecond = static_cast<int>(endOfDay - t.endHour * 3600 - t.endMinute * 60);
  return t;
}

// Writes header keys of the current HDU, threading one cfitsio status.
class HeaderKeys {
 public:
  HeaderKeys(fitsfile* file, int& status) : file_(file), status_(status) {}
  void text(const char* key, const std::string& value, const char* comment) {
    fits_write_key(file_, TSTRING, key, const_cast<char*>(value.c_str()), comment, &status_);
  }
  void integer(const char* key, long value, const char* comment) {
    fits_write_key(file_, TLONG, key, &value, comment, &status_);
  }
  void real(const char* key, double value, const char* comment) {
    fits_write_key(file_, TDOUBLE, key, &value, comment, &status_);
  }

 private:
  fitsfile* file_;
  int& status_;
};

void WriteImageKeys(HeaderKeys& keys, const FitsInput& in, const FitsImage& image, const FitsTimes& times) {
  const LocalTime& s = in.start;
  const std::string instrument(in.instrument);
  const std::string startDate = SlashDate(DateOf(s));
  keys.text("DATE", FormatText("%04u-%02u-%02u", U(s.year), U(s.month), U(s.day)), "Time of observation");
  keys.text("CONTENT", FormatText("%s  Radio flux density, MERVANE (%s)", startDate.c_str(), instrument.c_str()),
            "Title of image");
  keys.text("ORIGIN", std::string(in.origin), "Organization name");
  keys.text("TELESCOP", "Radio Spectrometer", "Type of instrument");
  keys.text("INSTRUME", instrument, "Name of the spectrometer");
  keys.text("OBJECT", "Sun", "object description");
  keys.text("DATE-OBS", startDate, "Date observation starts");
  keys.text("TIME-OBS", FormatText("%02u:%02u:%02u.%03u", U(s.hour), U(s.minute), U(s.second), U(s.millisecond)),
            "Time observation starts");
  keys.text("DATE-END", SlashDate(times.endDate), "date observation ends");
  keys.text("TIME-END", FormatText("%02u:%02u:%02u", U(times.endHour), U(times.endMinute), U(times.endSecond)),
            "time observation ends");
  keys.real("BZERO", 0.0, "scaling offset");
  keys.real("BSCALE", 1.0, "scaling factor");
  if (image.bunit != nullptr) keys.text("BUNIT", image.bunit, "z-axis title");
  keys.integer("DATAMIN", image.dataMin, "minimum element in image");
  keys.integer("DATAMAX", image.dataMax, "maximum element in image");
  keys.real("CRVAL1", times.startSecond, "value on axis 1 at reference pixel [sec of day]");
  keys.integer("CRPIX1", 0, "reference pixel of axis 1");
  keys.text("CTYPE1", "Time [UT]", "title of axis 1");
  keys.real("CDELT1", times.step, "step between first and second element in x-axis [sec]");
  keys.real("CRVAL2", in.channels, "value on axis 2 at the reference pixel");
  keys.integer("CRPIX2", 0, "reference pixel of axis 2");
  keys.text("CTYPE2", "Frequency [MHz]", "title of axis 2");
  keys.real("CDELT2", -1.0, "step between first and second element in axis");
  keys.real("OBS_LAT", in.latitude, "observatory latitude in degree");
  keys.text("OBS_LAC", std::string(1, in.latitudeCode), "observatory latitude code {N,S}");
  keys.real("OBS_LON", in.longitude, "observatory longitude in degree");
  keys.text("OBS_LOC", std::string(1, in.longitudeCode), "observatory longitude code {E,W}");
  keys.real("OBS_ALT", in.height, "observatory altitude in meter asl");
  keys.text("FRQFILE", std::string(in.frqfile), "name of frequency file");
  keys.integer("PWM_VAL", static_cast<long>(in.agclevel), "PWM value to control tuner gain");
}

// The table's single row: the time of every column (s from the start) and
// the frequency of every image row (MHz).
struct AxisValues {
  std::vector<double> times;
  std::vector<double> frequencies;
};

AxisValues AxisValuesOf(const FitsInput& in, const FitsTimes& times) {
  AxisValues axes;
  axes.times.resize(static_cast<std::size_t>(in.columns));
  for (std::size_t i = 0; i < axes.times.size(); ++i) axes.times[i] = static_cast<double>(i) * times.step;
  axes.frequencies.resize(static_cast<std::size_t>(in.channels));
  for (int row = 0; row < in.channels; ++row) axes.frequencies[U(row)] = in.channelFrequency[in.channels - 1 - row];
  return axes;
}

void WriteAxisTable(fitsfile* file, const FitsInput& in, AxisValues& axes, int& status) {
  char timeName[] = "TIME";
  char frequencyName[] = "FREQUENCY";
  std::string timeForm = FormatText("%dD8.3", in.columns);
  std::string frequencyForm = FormatText("%dD8.3", in.channels);
  char* names[] = {timeName, frequencyName};
  char* forms[] = {timeForm.data(), frequencyForm.data()};
  fits_create_tbl(file, BINARY_TBL, 0, 2, names, forms, nullptr, nullptr, &status);
  for (const char* key : {"TSCAL1", "TZERO1", "TSCAL2", "TZERO2"}) {
    double value = key[1] == 'S' ? 1.0 : 0.0;
    fits_update_key(file, TDOUBLE, key, &value, nullptr, &status);
  }
  fits_write_col(file, TDOUBLE, 1, 1, 1, in.columns, axes.times.data(), &status);
  fits_write_col(file, TDOUBLE, 2, 1, 1, in.channels, axes.frequencies.data(), &status);
}

struct WriteResult {
  int status = 0;          // cfitsio status after the last call
  std::string name;        // the name the file was created under
  std::string leftovers;   // what became of a file that was created and then failed
};

// Creates the file under the first free numbered form of `name`. cfitsio
// refuses a name that exists, so a file that appears between the look and
// the create is never overwritten: the next number is tried.
fitsfile* CreateUnderFreeName(const std::string& name, std::string& used, int& status) {
  constexpr int kAttempts = 3;
  fitsfile* file = nullptr;
  for (int attempt = 1;; ++attempt) {
    const std::string candidate[] = {name};
    used = NumberedFileName(name, FreeFileNumber(candidate));
    status = 0;
    // The disk-file variant takes the name literally: instrument names with
    // brackets or parentheses must not be read as cfitsio filename syntax,
    // nor a leading '!' as leave to overwrite.
    fits_create_diskfile(&file, used.c_str(), &status);
    if (status != FILE_NOT_CREATED || attempt == kAttempts || !FileNameTaken(used)) return file;
    fits_clear_errmsg();
  }
}

// A file that failed part-way (a full disk) is not a FITS file any reader
// takes; it goes, so the data folder holds complete files only.
std::string RemovePartialFile(const std::string& name) {
  std::error_code error;
  std::filesystem::remove(name, error);
  if (error) return "the partial file could not be removed: " + error.message();
  return "the partial file was removed";
}

// Working storage is allocated before the file is created, so a failed
// allocation leaves no open file behind.
WriteResult WriteFitsFile(const std::string& name, const FitsInput& in) {
  const std::vector<std::uint8_t> prepared =
      PrepareSpectrogram(in.spectrogram, in.channels, in.columns, in.firstStoredSample, in.storedSamples, in.agclevel);
  FitsImage image = BuildFitsImage(prepared, in.channels, in.columns, in.firstStoredSample, in.storedSamples,
                                   in.mmode, in.calibration);
  const FitsTimes times = TimesOf(in.start, in.columns, in.sweepsPerSecond);
  AxisValues axes = AxisValuesOf(in, times);

  int status = 0;
  std::string used;
  fitsfile* file = CreateUnderFreeName(name, used, status);
  long axisLengths[2] = {in.columns, in.channels};
  fits_create_img(file, BYTE_IMG, 2, axisLengths, &status);
  HeaderKeys keys(file, status);
  WriteImageKeys(keys, in, image, times);
  fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(image.pixels.size()), image.pixels.data(), &status);
  WriteAxisTable(file, in, axes, status);
  // Closing a file that was never opened would replace the real status.
  if (file == nullptr) return {status, used, {}};
  fits_close_file(file, &status);
  if (status == 0) return {status, used, {}};
  return {status, used, RemovePartialFile(used)};
}

// cfitsio's text for `status`.
std::string StatusText(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return text;
}

// cfitsio's text for `status` followed by its stack of detailed messages.
std::string CfitsioErrorText(int status) {
  std::string result = StatusText(status);
  char message[FLEN_ERRMSG] = {};
  const char* separator = ": ";
  while (fits_read_errmsg(message) != 0) {
    result += separator;
    result += message;
    separator = " ";
  }
  return result;
}

// Why no file can be made in the folder of `name`, as the system tells it
// (cfitsio only says it could not create the file); empty when the folder
// looks fit.
std::string FolderProblem(const std::string& name) {
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return "the folder " + folder + (errno == ENOENT ? std::string(" does not exist") : ": " + std::string(std::strerror(errno)));
  }
  if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK) != 0) return "the folder " + folder + " cannot be written: " + std::strerror(errno);
  return {};
}

// Why the input cannot make a file, or empty when it can.
std::string RejectionOf(const FitsInput& in) {
  if (in.channels <= 0 || in.columns <= 0) {
    return FormatText("%d channels x %d columns make no image", in.channels, in.columns);
  }
  if (in.sweepsPerSecond <= 0) return FormatText("%d sweeps per second give no time step", in.sweepsPerSecond);
  const std::size_t needed = static_cast<std::size_t>(in.channels) * static_cast<std::size_t>(in.columns);
  if (in.spectrogram.size() < needed) {
    return FormatText("the buffer holds %zu bytes, the image needs %zu", in.spectrogram.size(), needed);
  }
  if (in.channelFrequency == nullptr) return "no channel frequencies";
  return {};
}

}  // namespace

std::string FitsFileName(std::string_view datapath, std::string_view instrument, const LocalTime& start,
                         std::uint32_t focusCode) {
  return FormatText("%s%s_%04u%02u%02u_%02u%02u%02u_%02u.fit", std::string(datapath).c_str(),
                    std::string(instrument).c_str(), U(start.year), U(start.month), U(start.day), U(start.hour),
                    U(start.minute), U(start.second), focusCode);
}

FitsReport FitsWriter::SaveFitsFile(const FitsInput& input) {
  FitsReport report;
  report.fileName = FitsFileName(input.datapath, input.instrument, input.start, input.focusCode);
  std::string problem = RejectionOf(input);
  const bool rejected = !problem.empty();
  std::string renamedFrom;  // the name the file was due to have, when that was taken
  if (rejected) {
    report.status = kFitsInputRejected;
  } else {
    fits_clear_errmsg();
    try {
      const WriteResult result = WriteFitsFile(report.fileName, input);
      if (result.name != report.fileName) renamedFrom = std::exchange(report.fileName, result.name);
      report.status = result.status;
      if (report.status != 0) problem = CfitsioErrorText(report.status);
      if (report.status == FILE_NOT_CREATED) {
        // cfitsio's detail guesses ("already exists?"); the folder's state is told instead.
        if (const std::string folder = FolderProblem(report.fileName); !folder.empty()) {
          problem = StatusText(report.status) + ": " + folder;
        }
      }
      if (!result.leftovers.empty()) problem += "; " + result.leftovers;
    } catch (const std::bad_alloc&) {
      report.status = MEMORY_ALLOCATION;
      problem = "not enough memory for the image";
    }
  }

  const bool written = report.status == 0;
  report.resultLine =
      FormatText(written ? "Actual FITS %s written; %drows x %dcols" : "Actual FITS %s not written; %drows x %dcols",
                 report.fileName.c_str(), input.channels, input.columns);
  report.freeSpaceLine = DiskSpaceLine(input.datapath);
  ++fileCounter_;
  if (written) {
    report.hostMessage = FormatText("$HST:FITS #%u %drows x %dcols %s", fileCounter_, input.channels, input.columns,
                                    report.fileName.c_str());
    if (!renamedFrom.empty()) report.hostMessage += FormatText(" (%s exists)", renamedFrom.c_str());
  } else if (rejected) {
    report.hostMessage = FormatText("$HST:FITS #%u not written: %s", fileCounter_, problem.c_str());
    report.hostMessageLevel = LogLevel::kError;
  } else {
    report.hostMessageLevel = LogLevel::kError;
    report.hostMessage =
        FormatText("$HST:FITS #%u write failed: %s: %s", fileCounter_, report.fileName.c_str(), problem.c_str());
  }
  return report;
}
