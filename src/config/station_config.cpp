#include "config/station_config.h"

#include <cstdio>
#include <limits>
#include <string_view>

#include "config/line_scanner.h"
#include "config/text_lines.h"

namespace {

// Each Take* helper parses one value at the scanner's position and stores it
// only when it matched, so a value that does not parse leaves the setting as
// it was.

template <std::size_t N>
void TakeWord(LineScanner& scan, FixedText<N>& field) {
  if (const auto word = scan.word()) field.assign(*word);
}

template <typename Field>
void TakeUnsigned(LineScanner& scan, Field& field) {
  if (const auto value = scan.unsignedNumber()) field = *value;
}

// A signed setting tested for > 0, written as an unsigned number: "-1" or
// 4294967295 both read as -1, so either switches the setting off.
template <typename Field>
void TakeUnsignedIntoSigned(LineScanner& scan, Field& field) {
  if (const auto value = scan.wrappedNumber()) field = static_cast<std::int32_t>(*value);
}

void TakeReal(LineScanner& scan, float& field) {
  if (const auto value = scan.real()) field = *value;
}

template <typename Field>
void TakeCharacter(LineScanner& scan, Field& field) {
  if (const auto value = scan.character()) field = *value;
}

// "<code>,<real>": the code is kept even when the number does not follow.
void TakeCodeAndReal(LineScanner& scan, char& code, float& value) {
  const auto c = scan.character();
  if (!c) return;
  code = *c;
  if (scan.literal(",")) TakeReal(scan, value);
}

struct KeyRule {
  std::string_view key;  // lower case, brackets and '=' included
  bool startupOnly;
  void (*take)(LineScanner&, StationConfig&);
};

// In the order in which they are tried; every rule is tried on every line.
constexpr KeyRule kRules[] = {
    {"[rxcomport]=", true, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.rxcomport); }},
    // Exactly 12 characters (fewer at the line end) over the start of the
    // stored name, blanks included and without a terminator.
    {"[frqfile]=", true,
     [](LineScanner& s, StationConfig& c) {
       if (const auto name = s.characters(12)) c.frqfile.overwritePrefix(*name);
     }},
    {"[observatory]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.observatory); }},
    {"[instrument]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.instrument); }},
    {"[titlecomment]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.titlecomment); }},
    {"[origin]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.origin); }},
    {"[longitude]=", false,
     [](LineScanner& s, StationConfig& c) { TakeCodeAndReal(s, c.longitudeCode, c.longitude); }},
    {"[latitude]=", false, [](LineScanner& s, StationConfig& c) { TakeCodeAndReal(s, c.latitudeCode, c.latitude); }},
    {"[height]=", false, [](LineScanner& s, StationConfig& c) { TakeReal(s, c.height); }},
    {"[clocksource]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.clocksource); }},
    {"[filetime]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.filetime); }},
    {"[focuscode]=", true, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.focuscode); }},
    {"[mmode]=", false, [](LineScanner& s, StationConfig& c) { TakeCharacter(s, c.mmode); }},
    {"[fitsenable]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.fitsenable); }},
    {"[quicklook]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.quicklook); }},
    {"[datapath]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.datapath); }},
    {"[logpath]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.logpath); }},
    {"[lcpath]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.lcpath); }},
    {"[ovspath]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.ovspath); }},
    {"[chargepump]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsignedIntoSigned(s, c.chargepump); }},
    {"[agclevel]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.agclevel); }},
    {"[detector_sens]=", false, [](LineScanner& s, StationConfig& c) { TakeReal(s, c.detector_sens); }},
    {"[db_scale]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.db_scale); }},
    {"[autostart]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsignedIntoSigned(s, c.autostart); }},
    {"[priority]=", false, [](LineScanner& s, StationConfig& c) { TakeUnsigned(s, c.priority); }},
    {"[manualserver]=", false, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.manualserver); }},
    {"[uploadurl]=", true, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.uploadurl); }},
    {"[uploadnetrc]=", true, [](LineScanner& s, StationConfig& c) { TakeWord(s, c.uploadnetrc); }},
    // A path, or nothing after "=" to switch the file off while the station runs.
    {"[metricsfile]=", false,
     [](LineScanner& s, StationConfig& c) {
       if (const auto path = s.word()) {
         c.metricsfile.assign(*path);
       } else {
         c.metricsfile.clear();
       }
     }},
};

void ApplyLine(std::string_view line, StationConfig& config, bool atStartup) {
  if (line.empty() || line.front() != '[') return;
  for (const KeyRule& rule : kRules) {
    if (rule.startupOnly && !atStartup) continue;
    // A key counts wherever it stands in the lower-case line, but its value is
    // read with a pattern that begins with the key in lower case; so only the
    // exact lower-case key at the line start ever changes a setting.
    LineScanner scan(line);
    if (scan.literal(rule.key)) rule.take(scan, config);
  }
}

}  // namespace

StationFileRead ParseStationConfig(const std::filesystem::path& file, StationConfig& config, bool atStartup) {
  config.priority = 0;
  const FileHandle stream = OpenForReading(file);
  if (!stream) return {};
  TextLineReader reader(stream.get(), TextLineReader::kStationConfigLimit);
  std::string_view line;
  while (reader.next(line)) ApplyLine(line, config, atStartup);
  return {true, reader.lineWasCut() ? reader.lineCount() : 0};
}
