/*
 * Parses the receiver's reports of a spectral overview and writes them as rows to two files with
 * the same content. ReadOverviewStep takes a message apart, IsPlausibleStep judges the result,
 * OverviewRow formats it and WriteRow appends the text to both files. Parsing and formatting keep
 * no state; OverviewFiles holds the two streams and the names they were created under. Open has to
 * come before WriteRow, which passes over a stream that is null.
 */
#include "products/overview_files.h"

#include <cerrno>
#include <cstring>

#include "base/format_text.h"
#include "base/version.h"
#include "config/line_scanner.h"
#include "products/unique_file_name.h"

namespace {

constexpr float kLowestMHz = 45.0f;
constexpr float kHighestMHz = 870.0f;
// Slightly below kHighestMHz, so a top step that arrives as 869.9995 still ends the overview.
constexpr float kLastStepMHz = 869.999f;
constexpr std::int32_t kQuietestMillivolts = 50;   // at or below: no detector reading
constexpr std::int32_t kLoudestMillivolts = 2500;  // at or above: detector saturated

std::FILE* OpenWithHeader(const std::string& name, std::string_view header, std::vector<std::string>& failures) {
  // Exclusive creation never follows a link and never adds to a file that
  // appeared since the names were chosen.
  std::FILE* file = std::fopen(name.c_str(), "wx");
  if (file == nullptr) {
    failures.push_back("$HST:Cannot open overview file " + name + ": " + std::strerror(errno));
    return nullptr;
  }
  std::fwrite(header.data(), 1, header.size(), file);
  return file;
}

void Append(std::FILE* file, std::string_view text) {
  if (file != nullptr) std::fwrite(text.data(), 1, text.size(), file);
}

}  // namespace

// "$CRX:45.25,312" gives 45.25 MHz and 312 mV. Without the prefix or a readable frequency both
// fields stay 0, which IsPlausibleStep rejects. With a frequency alone the amplitude stays 0: not
// plausible, yet IsLastStep can still accept the step.
OverviewStep ReadOverviewStep(std::string_view message) {
  OverviewStep step;
  LineScanner scan(message);
  if (!scan.literal("$CRX:")) return step;
  const auto frequency = scan.real();
  if (!frequency) return step;
  step.frequency = *frequency;
  // %d: a sign and decimal digits, the low 32 bits of the value.
  if (scan.literal(",")) {
    if (const auto amplitude = scan.wrappedNumber()) step.amplitude = static_cast<std::int32_t>(*amplitude);
  }
  return step;
}

bool IsPlausibleStep(const OverviewStep& step) {
  return step.frequency >= kLowestMHz && step.frequency <= kHighestMHz && step.amplitude > kQuietestMillivolts &&
         step.amplitude < kLoudestMillivolts;
}

bool IsLastStep(const OverviewStep& step) { return step.frequency >= kLastStepMHz; }

std::string OverviewRow(const OverviewStep& step) {
  // 45.25 MHz and 312 mV give " 45.250;312"; the width of 7 pads frequencies below 100 with a
  // blank.
  return FormatText("%7.3f;%u\n", step.frequency, static_cast<unsigned>(step.amplitude));
}

std::string OverviewHeader(std::uint32_t agclevel) {
  return FormatText("Frequency[MHz];Amplitude RX1[mV] at pwm=%u;%s\n", static_cast<unsigned>(agclevel), kVersionText);
}

std::string OverviewFileName(std::string_view ovspath, std::string_view instrument, std::string_view titlecomment,
                             const ClockSnapshot& s, std::uint32_t focuscode, std::string_view extension) {
  // The lengths are passed along because a string_view need not end in a zero byte. The Overview
  // pattern in product_files.cpp has to keep matching this shape.
  return FormatText("%.*sOVS_%.*s_%.*s_%04u%02u%02u_%02u%02u%02u_%02u%.*s", int(ovspath.size()), ovspath.data(),
                    int(instrument.size()), instrument.data(), int(titlecomment.size()), titlecomment.data(),
                    unsigned(s.year), unsigned(s.month), unsigned(s.day), unsigned(s.hour), unsigned(s.minute),
                    unsigned(s.second), unsigned(focuscode), int(extension.size()), extension.data());
}

std::vector<std::string> OverviewFiles::Open(const std::string& prnName, const std::string& csvName,
                                             std::string_view header) {
  Close();
  const std::string names[] = {prnName, csvName};
  const unsigned number = FreeFileNumber(names);
  prnName_ = NumberedFileName(prnName, number);
  csvName_ = NumberedFileName(csvName, number);
  std::vector<std::string> failures;
  prn_ = OpenWithHeader(prnName_, header, failures);
  csv_ = OpenWithHeader(csvName_, header, failures);
  return failures;
}

void OverviewFiles::WriteRow(std::string_view row) {
  Append(prn_, row);
  Append(csv_, row);
}

void OverviewFiles::Close() {
  if (prn_ != nullptr) std::fflush(prn_);
  if (csv_ != nullptr) std::fflush(csv_);
  if (prn_ != nullptr) std::fclose(prn_);
  if (csv_ != nullptr) std::fclose(csv_);
  // Null pointers make a repeated Close harmless, which Open and the destructor rely on.
  prn_ = csv_ = nullptr;
}
