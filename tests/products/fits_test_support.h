#pragma once
// Helpers for the FITS writer tests: a scratch folder that cleans up after
// itself, and a read-back of written files through cfitsio.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system's temporary directory, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervane_fits_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a scratch folder";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder as a file-name prefix, ending with '/'.
  std::string prefix() const { return path_.string() + "/"; }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> fileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// One header card as read back: its name, raw value text and comment.
struct Card {
  std::string name, value, comment;
  std::string record;  // the whole 80-character card
};

// A written FITS file opened read-only; every read records cfitsio's status.
class FitsReadBack {
 public:
  explicit FitsReadBack(const std::string& name) { fits_open_file(&file_, name.c_str(), READONLY, &status_); }
  ~FitsReadBack() {
    int ignored = 0;
    if (file_ != nullptr) fits_close_file(file_, &ignored);
  }
  FitsReadBack(const FitsReadBack&) = delete;
  FitsReadBack& operator=(const FitsReadBack&) = delete;

  int status() const { return status_; }
  void moveTo(int hdu) { fits_movabs_hdu(file_, hdu, nullptr, &status_); }

  std::vector<Card> cards() {
    int count = 0;
    fits_get_hdrspace(file_, &count, nullptr, &status_);
    std::vector<Card> result;
    for (int i = 1; i <= count && status_ == 0; ++i) {
      char name[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {}, record[FLEN_CARD] = {};
      fits_read_keyn(file_, i, name, value, comment, &status_);
      fits_read_record(file_, i, record, &status_);
      result.push_back({name, value, comment, record});
    }
    return result;
  }

  bool has(const char* key) {
    char record[FLEN_CARD] = {};
    int missing = 0;
    fits_read_card(file_, key, record, &missing);
    return missing == 0;
  }
  std::string text(const char* key) {
    char value[FLEN_VALUE] = {};
    fits_read_key(file_, TSTRING, key, value, nullptr, &status_);
    return value;
  }
  double real(const char* key) {
    double value = 0;
    fits_read_key(file_, TDOUBLE, key, &value, nullptr, &status_);
    return value;
  }
  long integer(const char* key) {
    long value = 0;
    fits_read_key(file_, TLONG, key, &value, nullptr, &status_);
    return value;
  }
  std::string comment(const char* key) {
    char value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
    fits_read_keyword(file_, key, value, comment, &status_);
    return comment;
  }

  std::vector<std::uint8_t> image(long elements) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(elements));
    fits_read_img(file_, TBYTE, 1, elements, nullptr, pixels.data(), nullptr, &status_);
    return pixels;
  }
  std::vector<double> column(int number, long elements) {
    std::vector<double> values(static_cast<std::size_t>(elements));
    fits_read_col(file_, TDOUBLE, number, 1, 1, elements, nullptr, values.data(), nullptr, &status_);
    return values;
  }

 private:
  fitsfile* file_ = nullptr;
  int status_ = 0;
};

// Runs `command` and returns its exit status and output (stdout and stderr).
inline std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline bool Installed(const std::string& program) { return RunCommand("command -v " + program).first == 0; }

// A python3 that can import astropy (the first one on the path may not).
inline std::optional<std::string> PythonWithAstropy() {
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (RunCommand(std::string(candidate) + " -c 'import astropy.io.fits'").first == 0) return candidate;
  }
  return std::nullopt;
}

// What fitsverify says of a file. The header dates DATE-OBS and DATE-END are
// written with slashes, a form the verifier does not accept for those keys;
// those errors are listed apart so a test can accept exactly them. On the
// first nine days of a month the verifier also reads such a date's last two
// digits as a two-digit year ("2027/01/04 intends to mean year 2004?"); those
// warnings are counted apart too, so a test of a file written today passes
// on every day of the month.
struct FitsverifyResult {
  int warnings = -1;
  int errors = -1;
  std::vector<std::string> dateErrorKeys;    // sorted
  std::vector<std::string> dateErrorValues;  // the dates it refused
  int slashDateWarnings = 0;  // of `warnings`: the two-digit-year guesses about DATE-OBS and DATE-END
  std::string output;

  int warningsBeyondSlashDates() const { return warnings - slashDateWarnings; }
};

inline FitsverifyResult Fitsverify(const std::string& file) {
  FitsverifyResult result;
  result.output = RunCommand("fitsverify '" + file + "'").second;
  std::smatch summary;
  if (std::regex_search(result.output, summary, std::regex(R"(found (\d+) warning\(s\) and (\d+) error\(s\))"))) {
    result.warnings = std::stoi(summary[1]);
    result.errors = std::stoi(summary[2]);
  }
  const std::regex error(
      R"(\*\*\* Error:\s+Keyword #\d+, (\S+): \(from CFITSIO error stack:\)\s+input date string has illegal format:\s+(\S+))");
  for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), error); it != std::sregex_iterator();
       ++it) {
    result.dateErrorKeys.push_back((*it)[1]);
    result.dateErrorValues.push_back((*it)[2]);
  }
  std::sort(result.dateErrorKeys.begin(), result.dateErrorKeys.end());
  const std::regex yearGuess(R"(\*\*\* Warning: Keyword #\d+, DATE-(OBS|END) \d{4}/\d{2}/\d{2} intends to mean year \d+\?)");
  result.slashDateWarnings = static_cast<int>(
      std::distance(std::sregex_iterator(result.output.begin(), result.output.end(), yearGuess), std::sregex_iterator()));
  return result;
}
