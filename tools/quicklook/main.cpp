// mervane-quicklook: draws the quick-look picture of FITS spectrograms, or a
// day's picture from a data folder.
//
//   mervane-quicklook [-o DIR] [--raw] FILE.fit...   a PNG of the same name per file (beside it, or in DIR)
//   mervane-quicklook [-o DIR] [--raw] --daily DIR DATE
//                                            <instrument>_<yyyymmdd>_daily.png per instrument
//
// The pictures are the observer's (each channel's background subtracted,
// the summed flux under them), or with --raw the values as recorded.
//
// A file that cannot be drawn is named on standard error and leaves no
// picture; the exit status is then 1. A picture never replaces an input.
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/tool_options.h"
#include "base/write_signals.h"
#include "products/daily_picture.h"
#include "products/observer_picture.h"
#include "products/quicklook_picture.h"

namespace {

constexpr char kUsage[] =
    "usage: mervane-quicklook [-o DIR] [--raw] FILE.fit...\n"
    "       mervane-quicklook [-o DIR] [--raw] --daily DIR DATE\n"
    "Draws a PNG picture of each FITS spectrogram (its primary image), named as the\n"
    "file with .png, beside it or in DIR. With --daily, draws the day's picture\n"
    "<instrument>_<yyyymmdd>_daily.png of every instrument with files of DATE\n"
    "(yyyymmdd or yyyy-mm-dd, UTC) in the data folder DIR, into that folder or -o DIR.\n"
    "Each channel's background (a low quantile of its values in the picture) is\n"
    "subtracted, the colours are stretched from the data, and the summed flux of the\n"
    "channels is drawn under the spectrogram.\n"
    "\n"
    "  -o DIR          write the pictures into DIR\n"
    "  --raw           draw the values as recorded, nothing subtracted\n"
    "  --daily DIR DATE\n"
    "                  draw the day's picture of the data folder DIR\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Images with a side beyond 20000 pixels are refused, and so is a picture that\n"
    "would replace one of the input files (such as an input named x.png).\n"
    "\n"
    "Exit status: 0 when every picture was written; 1 when one or more were not\n"
    "(each named with the reason on standard error, an output folder that does\n"
    "not exist among them); 2 for a wrong command line.\n";

// kUsage spells the limit out as text, so a changed constant stops the build here until both
// agree.
static_assert(kMaxImageSide == 20000, "the help text states the largest image side");

// Returns the exit status for a wrong command line, so that main can return the call itself. The
// message is printed before returning, which lets callers pass the c_str() of a temporary string.
int Usage(const char* problem) {
  std::fprintf(stderr, "mervane-quicklook: %s\n%s", problem, kUsage);
  return 2;
}

// Each hyphen is optional, so 20240315 and 2024-03-15 both give year 2024, month 3, day 15. The
// pattern is compiled once, on the first call. It admits just two to four digits per group, so
// std::stoi can neither fail nor overflow.
std::optional<CalendarDate> ParseDate(const std::string& text) {
  static const std::regex pattern(R"(^(\d{4})-?(\d{2})-?(\d{2})$)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) return std::nullopt;
  const CalendarDate date{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  return date;
}

// The input file that `png` names, compared as files (device and inode), so
// that another spelling of the same path, or a link to it, is caught too.
const std::filesystem::path* InputAt(const std::filesystem::path& png,
                                     const std::vector<std::filesystem::path>& files) {
  // The picture is compared with all the inputs, not just the one it is drawn from: given x.fit
  // and x.png, the picture of x.fit would land on the second input. A picture that does not exist
  // yet makes equivalent() report an error and return false, which counts as no match. The pointer
  // returned points into `files`.
  for (const std::filesystem::path& file : files) {
    std::error_code error;
    if (std::filesystem::equivalent(png, file, error)) return &file;
  }
  return nullptr;
}

int DrawFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& outFolder,
              PictureStyle style) {
  // One failure makes the final status 1, but the remaining files are still drawn.
  int status = 0;
  for (const std::filesystem::path& file : files) {
    const std::filesystem::path png = QuicklookPath(file, outFolder);
    // This has to come before WriteQuicklook, since afterwards the input would already be
    // overwritten.
    if (const std::filesystem::path* input = InputAt(png, files)) {
      std::fprintf(stderr, "mervane-quicklook: %s: not drawn: its picture %s would replace the input file %s\n",
                   file.c_str(), png.c_str(), input->c_str());
      status = 1;
    } else if (const std::string problem = WriteQuicklook(file, png, style, NameOf::Operator); !problem.empty()) {
      std::fprintf(stderr, "mervane-quicklook: %s\n", problem.c_str());
      status = 1;
    } else {
      // Standard output gets just the paths of pictures that were written, so it can serve as a
      // list of results.
      std::printf("%s\n", png.c_str());
    }
  }
  return status;
}

int DrawDays(const std::filesystem::path& folder, const CalendarDate& date, const std::filesystem::path& outFolder,
             PictureStyle style) {
  // With an error code passed in, a path that cannot be examined counts as no folder instead of
  // throwing.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "mervane-quicklook: %s: no such folder\n", folder.c_str());
    return 1;
  }
  // Used as a sorted set: the bare subscript below inserts the name and the bool is never read.
  // Three files of one instrument thus give one entry, and the pictures come in the order of the
  // instrument names.
  std::map<std::string, bool> instruments;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (const auto name = ParseDataFileName(entry.path()); name && name->date == date) instruments[name->instrument];
  }
  if (instruments.empty()) {
    std::fprintf(stderr, "mervane-quicklook: %s: no data files of %04d-%02d-%02d\n", folder.c_str(), date.year,
                 date.month, date.day);
    return 1;
  }
  int status = 0;
  for (const auto& [instrument, unused] : instruments) {
    const DailyBuild build = BuildDailyPicture(folder, instrument, date);
    // Problems with single files set the status to 1 but do not stop the picture, which is still
    // written if the build produced one.
    for (const std::string& problem : build.problems) {
      std::fprintf(stderr, "mervane-quicklook: %s\n", problem.c_str());
      status = 1;
    }
    // Without -o the picture goes into the data folder itself.
    const std::filesystem::path png = DailyPicturePath(outFolder.empty() ? folder : outFolder, instrument, date);
    // Tested before picture() is used below, so an empty build is reported and never written.
    if (build.picture.empty()) {
      std::fprintf(stderr, "mervane-quicklook: %s: no file of the day could be drawn\n", png.c_str());
      status = 1;
    } else if (const std::string problem = WritePicture(InStyle(build.picture.picture(), style, {}), png);
               !problem.empty()) {
      std::fprintf(stderr, "mervane-quicklook: %s: %s\n", png.c_str(), problem.c_str());
      status = 1;
    } else {
      std::printf("%s\n", png.c_str());
    }
  }
  return status;
}

}  // namespace

// The loop only collects what was asked; folders and dates are checked after it. Options may
// therefore stand before or after the file names, and a repeated -o or --daily takes the last
// value.
int main(int argc, char** argv) {
  IgnoreWriteFailureSignals();  // a picture cut short by a size limit is reported as not written
  std::filesystem::path outFolder;
  std::optional<std::filesystem::path> dailyFolder;
  std::optional<std::string> dailyDate;
  std::vector<std::filesystem::path> files;
  PictureStyle style = PictureStyle::Observer;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (const std::optional<int> answered = AnswerHelpOrVersion(arg, "mervane-quicklook", kUsage)) return *answered;
    if (arg == "-o") {
      // The next argument is taken whatever it looks like, even if it begins with a hyphen.
      if (++i >= argc) return Usage("-o needs a folder");
      outFolder = argv[i];
    } else if (arg == "--raw") {
      style = PictureStyle::Raw;
    } else if (arg == "--daily") {
      // Both values must exist: with --daily at index 1, argc has to be at least 4 for indexes 2
      // and 3 to be there.
      if (i + 2 >= argc) return Usage("--daily needs a folder and a date");
      dailyFolder = argv[++i];
      dailyDate = argv[++i];
    } else if (arg == "--") {
      // Everything after "--" is a file name, which is how a name beginning with a hyphen can be
      // given. The inner loop uses up the arguments, so the outer one ends too.
      for (++i; i < argc; ++i) files.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      files.emplace_back(arg);
    }
  }
  std::error_code error;
  // Checked once before any drawing, so a mistyped folder gives one message rather than one per
  // picture. It counts as a failed run, status 1, not as a wrong command line.
  if (!outFolder.empty() && !std::filesystem::is_directory(outFolder, error)) {
    std::fprintf(stderr, "mervane-quicklook: %s: no such folder\n", outFolder.c_str());
    return 1;
  }
  if (dailyFolder) {
    if (!files.empty()) return Usage("--daily takes no FITS files");
    const auto date = ParseDate(*dailyDate);
    if (!date) return Usage(("not a date: " + *dailyDate).c_str());
    return DrawDays(*dailyFolder, *date, outFolder, style);
  }
  if (files.empty()) return Usage("no FITS file named");
  return DrawFiles(files, outFolder, style);
}
