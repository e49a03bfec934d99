#pragma once
// The two files of a spectral overview, a ".prn" and a ".csv" file with the
// same lines: a header naming the gain level, then one "frequency;amplitude"
// row for every plausible step the receiver reported.
//
// Both files stay open for the length of one overview. station thread only.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

// One step of the overview sweep as the receiver reports it ("$CRX:%f,%d").
struct OverviewStep {
  float frequency = 0.0f;      // MHz
  std::int32_t amplitude = 0;  // mV
};

// Reads "$CRX:%f,%d" from the start of `message`; what does not match stays 0.
OverviewStep ReadOverviewStep(std::string_view message);
// 45 <= frequency <= 870 MHz and 50 < amplitude < 2500 mV.
bool IsPlausibleStep(const OverviewStep& step);
// The top of the band: a step at 869.999 MHz or more is the overview's last.
bool IsLastStep(const OverviewStep& step);
// "%7.3f;%u\n"
std::string OverviewRow(const OverviewStep& step);
// "Frequency[MHz];Amplitude RX1[mV] at pwm=%u;%s\n" with the gain level and the version text.
std::string OverviewHeader(std::uint32_t agclevel);
// "%sOVS_%s_%s_%04u%02u%02u_%02u%02u%02u_%02u" followed by `extension` (".prn", ".csv").
std::string OverviewFileName(std::string_view ovspath, std::string_view instrument, std::string_view titlecomment,
                             const ClockSnapshot& snapshot, std::uint32_t focuscode, std::string_view extension);

class OverviewFiles {
 public:
  OverviewFiles() = default;
  ~OverviewFiles() { Close(); }
  OverviewFiles(const OverviewFiles&) = delete;
  OverviewFiles& operator=(const OverviewFiles&) = delete;

  // Closes what is still open, then creates both files and writes the
  // header to each. An earlier overview's files are never added to: when
  // either name is taken (a file, a folder, a link), both get the first
  // number free for the two ("_2", "_3", ... before the extension). Returns
  // "$HST:Cannot open overview file <name>: <reason>" for every file that
  // could not be created; the other one is written all the same.
  std::vector<std::string> Open(const std::string& prnName, const std::string& csvName, std::string_view header);
  // The names the files of the current (or last) overview were created under.
  const std::string& prnName() const { return prnName_; }
  const std::string& csvName() const { return csvName_; }
  // Appends `row` to the ".prn", then to the ".csv" file, skipping one that did not open.
  void WriteRow(std::string_view row);
  // Flushes the ".prn" and the ".csv" file, then closes them in the same order.
  void Close();

  bool prnOpen() const { return prn_ != nullptr; }
  bool csvOpen() const { return csv_ != nullptr; }

 private:
  std::FILE* prn_ = nullptr;
  std::FILE* csv_ = nullptr;
  std::string prnName_;
  std::string csvName_;
};
