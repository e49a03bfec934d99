#include "config/station_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/format_text.h"
#include "config/line_scanner.h"
#include "config/text_lines.h"

namespace {

// What one value gave, when it was not simply taken: why not, or why it will
// not do what the operator meant. The caller adds the line.
struct Problem {
  std::string text;    // empty: the value was taken as written
  bool refused = false;  // the setting was left as it was
  bool unsafe = false;   // the value would be unsafe to use (StationFileFinding::unsafe)

  static Problem Refused(std::string text) { return {std::move(text), true}; }
  static Problem Taken(std::string text) { return {std::move(text), false}; }
  static Problem Unsafe(std::string text) { return {std::move(text), true, true}; }
};

std::string Show(std::uint32_t value) { return std::to_string(value); }
std::string Show(std::int32_t value) { return std::to_string(value); }
std::string Show(float value) { return FormatText("%g", static_cast<double>(value)); }
std::string Show(std::uint16_t value) { return value == 0 ? std::string() : std::to_string(value); }
std::string Show(char value) { return value == 0 ? std::string() : std::string(1, value); }
template <std::size_t N>
std::string Show(const FixedText<N>& value) {
  return value.str();
}

// "[key]=value", or "[key] empty", as the setting stands.
std::string Setting(std::string_view key, const std::string& value) {
  if (value.empty()) return FormatText("[%.*s] empty", static_cast<int>(key.size()), key.data());
  return FormatText("[%.*s]=%s", static_cast<int>(key.size()), key.data(), value.c_str());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsNumericAddress(std::string_view text) {
  if (text.size() > StationConfig().httpbind.capacity) return false;
  const std::string address(text);
  in6_addr bytes{};
  return ::inet_pton(AF_INET, address.c_str(), &bytes) == 1 || ::inet_pton(AF_INET6, address.c_str(), &bytes) == 1;
}

// The Take* helpers parse one value at the scanner's position and store it
// only when it matched (and, where a range is given, lies within it), so a
// value that does not parse leaves the setting as it was.

template <auto Field>
Problem TakeWord(LineScanner& scan, StationConfig& config, bool emptyMeansNone) {
  auto& field = config.*Field;
  const auto word = scan.word();
  if (!word) return emptyMeansNone ? Problem() : Problem::Refused("has no value");
  field.assign(*word);
  if (word->size() > field.capacity) {
    return Problem::Taken(FormatText("is longer than %zu characters: the station takes the first %zu",
                                     field.capacity, field.capacity));
  }
  return {};
}

template <auto Field>
Problem Word(LineScanner& scan, StationConfig& config) {
  return TakeWord<Field>(scan, config, false);
}

bool IsFileNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A word that becomes part of the station's file names: letters, digits, '-'
// and '_' only, so that no value can lead a file out of its folder ('/',
// "..") or give it a name no other program can handle. Any other value is
// refused and the setting keeps what it held.
template <auto Field>
Problem FileNamePart(LineScanner& scan, StationConfig& config) {
  LineScanner look = scan;
  const auto word = look.word();
  if (word && !std::all_of(word->begin(), word->end(), IsFileNameCharacter)) {
    scan = look;
    return Problem::Unsafe("may hold letters, digits, '-' and '_' only, as it becomes part of file names");
  }
  return TakeWord<Field>(scan, config, false);
}

// A word whose absence means "none": no value is no mistake.
template <auto Field>
Problem OptionalWord(LineScanner& scan, StationConfig& config) {
  return TakeWord<Field>(scan, config, true);
}

// A folder is a prefix of file names: without its closing '/' the files land
// beside it, their names beginning with the folder's.
template <auto Field>
Problem Folder(LineScanner& scan, StationConfig& config) {
  if (Problem problem = TakeWord<Field>(scan, config, true); !problem.text.empty()) return problem;
  const auto& folder = config.*Field;
  if (folder.empty() || folder.view().ends_with('/')) return {};
  return Problem::Taken(FormatText("has no closing '/': the station writes these files beside the folder, their "
                                   "names beginning with \"%s\"",
                                   folder.c_str()));
}

template <auto Field>
Problem Unsigned(LineScanner& scan, StationConfig& config) {
  const auto value = scan.unsignedNumber();
  if (!value) return Problem::Refused("is not a whole number");
  config.*Field = *value;
  return {};
}

// A setting with a few meaningful values: any other is refused.
template <auto Field, std::uint32_t Highest>
Problem UnsignedUpTo(LineScanner& scan, StationConfig& config) {
  const auto value = scan.unsignedNumber();
  if (!value) return Problem::Refused(FormatText("is not a whole number from 0 to %u", Highest));
  if (*value > Highest) return Problem::Refused(FormatText("is outside 0 to %u", Highest));
  config.*Field = *value;
  return {};
}

// A signed setting tested for > 0, written as an unsigned number: "-1" or
// 4294967295 both read as -1, so either switches the setting off.
template <auto Field>
Problem UnsignedIntoSigned(LineScanner& scan, StationConfig& config) {
  const auto value = scan.wrappedNumber();
  if (!value) return Problem::Refused("is not a whole number");
  config.*Field = static_cast<std::int32_t>(*value);
  return {};
}

template <auto Field>
Problem Real(LineScanner& scan, StationConfig& config) {
  const auto value = scan.real();
  if (!value) return Problem::Refused("is not a number");
  config.*Field = *value;
  return {};
}

// "<code>,<degrees>": the code is kept even when the number does not follow.
template <auto Code, auto Degrees, char Positive, char Negative, int Limit>
Problem Position(LineScanner& scan, StationConfig& config) {
  const auto code = scan.character();
  if (!code) return Problem::Refused("has no value");
  config.*Code = *code;
  const std::string form = FormatText("is not %c,<degrees> or %c,<degrees>", Positive, Negative);
  if (!scan.literal(",")) return Problem::Refused(form + ": the hemisphere is taken, the degrees are not");
  const auto degrees = scan.real();
  if (!degrees) return Problem::Refused("has no degrees after the comma");
  config.*Degrees = *degrees;
  if (*code != Positive && *code != Negative) return Problem::Taken(form);
  if (*degrees < 0.0f || *degrees > static_cast<float>(Limit)) {
    return Problem::Taken(FormatText("has degrees outside 0 to %d", Limit));
  }
  return {};
}

// "%c": the one character after '=', a blank included.
Problem Mode(LineScanner& scan, StationConfig& config) {
  const auto mode = scan.character();
  if (!mode) return Problem::Refused("has no value");
  config.mmode = *mode;
  if (std::string_view("01238").find(*mode) != std::string_view::npos) return {};
  if (IsBlank(*mode)) return Problem::Taken("has a blank right after '=', and the blank is taken as the mode");
  return Problem::Taken("is no measurement mode (0, 1, 2, 3 or 8): the station logs \"Unsupported mode\"");
}

// "FRQ", five digits, ".CFG", in any case.
bool IsProgramFileName(std::string_view name) {
  const std::string upper = ToUpperAscii(name);
  return upper.size() == 12 && upper.starts_with("FRQ") && upper.ends_with(".CFG") &&
         std::all_of(upper.begin() + 3, upper.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// "%12c": exactly 12 characters (fewer at the line end) over the start of the
// stored name, blanks included and without a terminator.
Problem ProgramName(LineScanner& scan, StationConfig& config) {
  LineScanner look = scan;
  const auto name = scan.characters(12);
  if (!name) return Problem::Refused("names no program");
  config.frqfile.overwritePrefix(*name);
  if (IsBlank(name->front())) return Problem::Taken("has a blank right after '=', and the blank is taken as part of the name");
  const std::size_t written = look.word()->size();  // what the operator wrote, up to a blank
  if (written != 12) {
    return Problem::Taken(FormatText("has %zu characters: the name must be 12 characters, e.g. FRQ00001.CFG", written));
  }
  if (!IsProgramFileName(*name)) {
    return Problem::Taken("is not named FRQ<five digits>.CFG: no calibration file of its own is found");
  }
  return {};
}

// A path, or nothing after "=" to switch the file off while the station runs.
Problem MetricsFile(LineScanner& scan, StationConfig& config) {
  if (const auto path = scan.word()) {
    config.metricsfile.assign(*path);
  } else {
    config.metricsfile.clear();
  }
  return {};
}

// The status page's port: 1 to 65535, or nothing after "=" for no server.
Problem StatusPort(LineScanner& scan, StationConfig& config) {
  LineScanner look = scan;
  if (!look.word()) {
    config.httpport = 0;
    return {};
  }
  const auto value = scan.unsignedNumber();
  if (!value) return Problem::Refused("is not a port number from 1 to 65535");
  if (*value < 1 || *value > 65535) return Problem::Refused("is outside 1 to 65535");
  config.httpport = static_cast<std::uint16_t>(*value);
  return {};
}

// The address the status page binds: a numeric IPv4 or IPv6 address (no
// host name, which could resolve to any address), or nothing after "=" for
// the default, 127.0.0.1.
Problem StatusAddress(LineScanner& scan, StationConfig& config) {
  const auto word = scan.word();
  if (!word) {
    config.httpbind = StationConfig().httpbind;
    return {};
  }
  if (!IsNumericAddress(*word)) return Problem::Refused("is not a numeric IPv4 or IPv6 address");
  config.httpbind.assign(*word);
  return {};
}

// A host name: letters, digits, '-' and '.', at most 253 characters.
bool IsHostName(std::string_view name) {
  return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// The names the status page answers under besides addresses and this
// machine's: host names separated by commas, or nothing after "=" for none.
Problem StatusNames(LineScanner& scan, StationConfig& config) {
  const auto word = scan.word();
  if (!word) {
    config.httpnames.clear();
    return {};
  }
  bool named = word->size() <= config.httpnames.capacity;
  for (std::size_t start = 0; named && start <= word->size();) {
    const std::size_t comma = std::min(word->find(',', start), word->size());
    named = IsHostName(word->substr(start, comma - start));
    start = comma + 1;
  }
  if (!named) return Problem::Refused("is not a list of host names (letters, digits, '-' and '.') separated by commas");
  config.httpnames.assign(*word);
  return {};
}

struct KeyRule {
  std::string_view key;  // lower case, without brackets
  bool startupOnly;
  Problem (*take)(LineScanner&, StationConfig&);
  std::string (*shown)(const StationConfig&);  // the setting's value as it stands
  bool secret = false;                         // the value is never repeated in a finding
};

template <auto Field>
std::string Shown(const StationConfig& config) {
  return Show(config.*Field);
}

template <auto Code, auto Degrees>
std::string ShownPosition(const StationConfig& config) {
  return config.*Code == 0 ? std::string() : Show(config.*Code) + "," + Show(config.*Degrees);
}

using C = StationConfig;

// In the order in which they are tried.
constexpr KeyRule kRules[] = {
    {"rxcomport", true, Word<&C::rxcomport>, Shown<&C::rxcomport>},
    {"frqfile", true, ProgramName, Shown<&C::frqfile>},
    {"observatory", false, Unsigned<&C::observatory>, Shown<&C::observatory>},
    {"instrument", false, FileNamePart<&C::instrument>, Shown<&C::instrument>},
    {"titlecomment", false, FileNamePart<&C::titlecomment>, Shown<&C::titlecomment>},
    {"origin", false, Word<&C::origin>, Shown<&C::origin>},
    {"longitude", false, Position<&C::longitudeCode, &C::longitude, 'E', 'W', 180>,
     ShownPosition<&C::longitudeCode, &C::longitude>},
    {"latitude", false, Position<&C::latitudeCode, &C::latitude, 'N', 'S', 90>,
     ShownPosition<&C::latitudeCode, &C::latitude>},
    {"height", false, Real<&C::height>, Shown<&C::height>},
    {"clocksource", false, UnsignedUpTo<&C::clocksource, 2>, Shown<&C::clocksource>},
    {"filetime", false, Unsigned<&C::filetime>, Shown<&C::filetime>},
    {"focuscode", true, Unsigned<&C::focuscode>, Shown<&C::focuscode>},
    {"mmode", false, Mode, Shown<&C::mmode>},
    {"fitsenable", false, UnsignedUpTo<&C::fitsenable, 1>, Shown<&C::fitsenable>},
    {"quicklook", false, UnsignedUpTo<&C::quicklook, 1>, Shown<&C::quicklook>},
    {"rawpicture", false, UnsignedUpTo<&C::rawpicture, 1>, Shown<&C::rawpicture>},
    {"datapath", false, Folder<&C::datapath>, Shown<&C::datapath>},
    {"logpath", false, Folder<&C::logpath>, Shown<&C::logpath>},
    {"lcpath", false, Folder<&C::lcpath>, Shown<&C::lcpath>},
    {"ovspath", false, Folder<&C::ovspath>, Shown<&C::ovspath>},
    {"chargepump", false, UnsignedIntoSigned<&C::chargepump>, Shown<&C::chargepump>},
    // The receiver's gain is an 8-bit PWM value.
    {"agclevel", false, UnsignedUpTo<&C::agclevel, 255>, Shown<&C::agclevel>},
    {"detector_sens", false, Real<&C::detector_sens>, Shown<&C::detector_sens>},
    {"db_scale", false, Unsigned<&C::db_scale>, Shown<&C::db_scale>},
    {"autostart", false, UnsignedIntoSigned<&C::autostart>, Shown<&C::autostart>},
    {"priority", false, UnsignedUpTo<&C::priority, 3>, Shown<&C::priority>},
    {"manualserver", false, OptionalWord<&C::manualserver>, Shown<&C::manualserver>},
    {"uploadurl", true, OptionalWord<&C::uploadurl>, Shown<&C::uploadurl>, true},
    {"uploadnetrc", true, OptionalWord<&C::uploadnetrc>, Shown<&C::uploadnetrc>},
    {"metricsfile", false, MetricsFile, Shown<&C::metricsfile>},
    {"httpport", true, StatusPort, Shown<&C::httpport>},
    {"httpbind", true, StatusAddress, Shown<&C::httpbind>},
    {"httpnames", true, StatusNames, Shown<&C::httpnames>},
};

const KeyRule* RuleFor(std::string_view lowerKey) {
  for (const KeyRule& rule : kRules) {
    if (rule.key == lowerKey) return &rule;
  }
  return nullptr;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known key nearest to a mistyped one, when it is near enough to be meant.
const KeyRule* NearestRule(std::string_view lowerKey) {
  const KeyRule* nearest = nullptr;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const KeyRule& rule : kRules) {
    const std::size_t distance = EditDistance(lowerKey, rule.key);
    if (distance < best) best = distance, nearest = &rule;
  }
  return nearest != nullptr && best <= std::max<std::size_t>(1, nearest->key.size() / 3) ? nearest : nullptr;
}

// The line as it may be repeated in a log: control characters shown as '?'.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

std::string_view TrimmedEnd(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One line that names a setting ("[key]=value", perhaps mistyped).
class SettingLine {
 public:
  SettingLine(std::string_view line, std::size_t number, StationFileRead& read)
      : line_(line), number_(number), read_(read) {}

  // Applies the line to `config` as the station reads it, and notes what
  // the station does not take as written.
  void apply(StationConfig& config, bool atStartup) {
    std::size_t at = 0;
    while (at < line_.size() && IsBlank(line_[at])) ++at;
    if (at == line_.size() || line_[at] != '[') return;  // a comment
    const std::size_t close = line_.find(']', at);
    if (close == std::string_view::npos) {
      if (at == 0) note({}, "is no setting ([key]=value): ignored");
      return;
    }
    const std::string_view written = line_.substr(at + 1, close - at - 1);
    std::string lower;
    for (char c : written) {
      if (!IsBlank(c)) lower += LowerAscii(c);
    }
    const KeyRule* rule = RuleFor(lower);
    if (rule == nullptr) {
      noteUnknownKey(lower);
      return;
    }
    const std::string key(rule->key);
    const std::string kept = "the line is ignored, the station keeps " + Setting(key, rule->shown(config));
    std::size_t equals = close + 1;
    while (equals < line_.size() && IsBlank(line_[equals])) ++equals;
    if (equals == line_.size() || line_[equals] != '=') {
      note(key, FormatText("lacks the '=' after [%s]: %s", key.c_str(), kept.c_str()), rule->secret);
    } else if (at != 0) {
      note(key, "has blanks before it; a setting begins at the start of its line: " + kept, rule->secret);
    } else if (written != rule->key) {
      note(key, FormatText("is not read: the key is written [%s], in lower case without blanks; %s", key.c_str(),
                           kept.c_str()),
           rule->secret);
    } else if (equals != close + 1) {
      note(key, FormatText("has blanks before its '=': %s", kept.c_str()), rule->secret);
    } else {
      takeValue(*rule, config, atStartup);
    }
  }

 private:
  void takeValue(const KeyRule& rule, StationConfig& config, bool atStartup) {
    // A start-up-only key in a periodic read is looked at, not taken.
    StationConfig scratch;
    StationConfig& target = rule.startupOnly && !atStartup ? scratch : config;
    if (&target == &scratch) scratch = config;
    LineScanner scan(line_);
    scan.literal("[");
    scan.literal(rule.key);
    scan.literal("]=");
    const std::string key(rule.key);
    const Problem problem = rule.take(scan, target);
    if (!problem.text.empty()) {
      note(key,
           problem.refused ? problem.text + ": the station keeps " + Setting(key, rule.shown(target)) : problem.text,
           rule.secret, problem.unsafe);
      return;
    }
    const std::string_view rest = TrimmedEnd(line_.substr(scan.position()));
    std::size_t restStart = 0;
    while (restStart < rest.size() && IsBlank(rest[restStart])) ++restStart;
    if (restStart < rest.size()) {
      note(key,
           rule.secret ? "has text after its value, which is ignored"
                       : FormatText("has text after its value, which is ignored: \"%s\"",
                                    Printable(rest.substr(restStart)).c_str()),
           rule.secret);
    }
  }

  void noteUnknownKey(const std::string& lower) {
    const KeyRule* nearest = NearestRule(lower);
    note({}, nearest == nullptr
                 ? std::string("is no setting of the station file: ignored")
                 : FormatText("is no setting of the station file, did you mean [%.*s]? Ignored",
                              static_cast<int>(nearest->key.size()), nearest->key.data()));
  }

  void note(std::string key, const std::string& what, bool secret = false, bool unsafe = false) {
    std::string_view text = TrimmedEnd(line_);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    std::string shown = Printable(text);
    if (secret) {
      const std::size_t equals = shown.find('=');
      if (equals != std::string::npos) shown.replace(equals + 1, std::string::npos, "...");
    }
    read_.findings.push_back({number_, std::move(key), shown + " " + what, unsafe});
  }

  std::string_view line_;
  std::size_t number_;
  StationFileRead& read_;
};

std::uint64_t Digest(std::uint64_t digest, std::string_view line) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  for (char c : line) digest = (digest ^ static_cast<unsigned char>(c)) * kPrime;
  return (digest ^ '\n') * kPrime;
}

}  // namespace

StationFileRead ParseStationConfig(const std::filesystem::path& file, StationConfig& config, bool atStartup) {
  config.priority = 0;
  StationFileRead read;
  const OpenedText opened = OpenForReading(file);
  const FileHandle& stream = opened.file;
  if (!stream) {
    read.missing = opened.missing;
    read.refusal = opened.refusal;
    return read;
  }
  read.opened = true;
  read.digest = 14695981039346656037u;
  TextLineReader reader(stream.get(), TextLineReader::kStationConfigLimit);
  std::string_view line;
  while (reader.next(line)) {
    read.digest = Digest(read.digest, line);
    SettingLine(line, reader.lineCount(), read).apply(config, atStartup);
  }
  read.cutLine = reader.lineWasCut() ? reader.lineCount() : 0;
  return read;
}

std::vector<std::string> StationFileFindingMessages(std::string_view fileName, const StationFileRead& read) {
  std::vector<std::string> messages;
  for (const StationFileFinding& finding : read.findings) {
    messages.push_back(FormatText("$HST:%.*s line %zu: %s", static_cast<int>(fileName.size()), fileName.data(),
                                  finding.line, finding.text.c_str()));
  }
  return messages;
}

std::vector<std::string> StatusPageNames(const StationConfig& config) {
  std::vector<std::string> names;
  const std::string_view list = config.httpnames.view();
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) names.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}
