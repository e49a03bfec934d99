#include "config/program_files.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/format_text.h"
#include "config/line_scanner.h"
#include "config/text_lines.h"

namespace fs = std::filesystem;

namespace {

// The header keys of a program file, as they stand while the file is read.
struct ProgramHeader {
  std::int32_t channelsPerSweep = 0;
  std::int32_t sweepsPerSecond = 0;
  float externalLo = 0.0f;           // MHz
  std::uint32_t testpointNumber = 0;  // 1-based channel number, 0 = none yet
};

// What had to be cut while reading one file, for the one message about it.
struct CutNotes {
  std::uint32_t channelsAsked = 0;  // a channel count above the limit
  std::uint32_t sweepsAsked = 0;    // a sweep rate above the limit
  std::size_t dataLines = 0;        // calibration data lines, when above the table size
  std::size_t cutLine = 0;          // 1-based number of a line cut to the line limit

  bool any() const { return channelsAsked != 0 || sweepsAsked != 0 || dataLines != 0 || cutLine != 0; }
};

std::string CutMessage(std::string_view file, const CutNotes& notes) {
  std::vector<std::string> items;
  if (notes.channelsAsked != 0) {
    items.push_back(std::to_string(notes.channelsAsked) + " channels per sweep reduced to " +
                    std::to_string(FrequencyProgram::kMaxChannels));
  }
  if (notes.sweepsAsked != 0) {
    items.push_back(std::to_string(notes.sweepsAsked) + " sweeps per second reduced to " +
                    std::to_string(kMaxSweepsPerSecond));
  }
  if (notes.dataLines != 0) {
    items.push_back("only the first " + std::to_string(CalibrationTable::kMaxRecords) + " of " +
                    std::to_string(notes.dataLines) + " data lines taken");
  }
  if (notes.cutLine != 0) {
    items.push_back("line " + std::to_string(notes.cutLine) + " longer than " +
                    std::to_string(TextLineReader::kProgramFileLimit) + " characters, later lines not read");
  }
  std::string text = "$HST:" + std::string(file) + " cut to fit";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? ": " : "; ") + items[i];
  return text;
}

// A count limited to [0, limit]; the asked value is noted when it was cut.
std::int32_t Bounded(std::uint32_t asked, std::int32_t limit, std::uint32_t& note) {
  if (asked <= static_cast<std::uint32_t>(limit)) return static_cast<std::int32_t>(asked);
  note = asked;
  return limit;
}

// Applies the five header keys to `header`, in their order. Like every key
// of the station's files, a key takes effect only in lower case at the start
// of its line.
void ApplyHeaderKeys(std::string_view line, ProgramHeader& header, CutNotes& notes) {
  LineScanner scan(line);
  if (scan.literal("[target]=")) return;  // accepted, and of no use to the station
  if (scan.literal("[on_line_testpoint_number]=")) {
    if (const auto value = scan.unsignedNumber()) header.testpointNumber = *value;
  } else if (scan.literal("[number_of_measurements_per_sweep]=")) {
    if (const auto value = scan.unsignedNumber()) {
      header.channelsPerSweep = Bounded(*value, FrequencyProgram::kMaxChannels, notes.channelsAsked);
    }
  } else if (scan.literal("[number_of_sweeps_per_second]=")) {
    if (const auto value = scan.unsignedNumber()) {
      header.sweepsPerSecond = Bounded(*value, kMaxSweepsPerSecond, notes.sweepsAsked);
    }
  } else if (scan.literal("[external_lo]=")) {
    if (const auto value = scan.real()) header.externalLo = *value;
  }
}

// The channel numbers 1..channelsPerSweep whose key "[%04u]=" stands anywhere
// in the line, in ascending order, each once.
std::vector<int> ChannelKeysIn(std::string_view line, std::int32_t channelsPerSweep) {
  std::vector<int> found;
  for (std::size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1)) {
    const std::string_view key = line.substr(at, 7);
    if (key.size() < 7 || key[5] != ']' || key[6] != '=') continue;
    int k = 0;
    bool digits = true;
    for (std::size_t i = 1; i <= 4; ++i) {
      digits = digits && key[i] >= '0' && key[i] <= '9';
      k = k * 10 + (key[i] - '0');
    }
    if (digits && k >= 1 && k <= channelsPerSweep) found.push_back(k);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::string ChannelKey(int k) {
  char key[16];
  std::snprintf(key, sizeof key, "[%04d]=", k);
  return key;
}

constexpr std::string_view kChannelCountKey = "[number_of_measurements_per_sweep]";
constexpr std::string_view kSweepRateKey = "[number_of_sweeps_per_second]";

// What the last line naming one of the two sweep keys made of it: empty
// when it gave a value above 0, otherwise why not.
std::string SweepKeyProblem(std::string_view line, std::size_t lineNumber, std::string_view key) {
  const std::string where = "line " + std::to_string(lineNumber) + ": " + std::string(key);
  if (!line.starts_with(key)) return where + "= takes effect only in lower case at the start of its line";
  LineScanner scan(line.substr(key.size()));
  if (!scan.literal("=")) return where + " lacks its '='";
  const auto value = scan.unsignedNumber();
  if (!value) return where + "= is not followed by a whole number";
  if (*value == 0) return where + "=0, needs a value above 0";
  return {};
}

// A usable program states both a sweep count and a sweep rate above 0. The
// whole file is scanned for them before any channel is downloaded; the
// result names what is wrong, or is empty for a usable file.
std::string SweepGeometryProblem(std::FILE* file) {
  struct KeyNote {
    std::string_view key;
    std::size_t line = 0;  // last line naming the key; 0 = none
    std::string problem;   // of that line
  };
  KeyNote notes[] = {{kChannelCountKey, 0, {}}, {kSweepRateKey, 0, {}}};
  ProgramHeader header;
  CutNotes ignored;
  TextLineReader reader(file, TextLineReader::kProgramFileLimit);
  std::string_view line;
  while (reader.next(line)) {
    if (line.empty() || line.front() != '[') continue;
    ApplyHeaderKeys(line, header, ignored);
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    for (KeyNote& note : notes) {
      if (lower.find(note.key) == std::string::npos) continue;
      note.line = reader.lineCount();
      note.problem = SweepKeyProblem(line, note.line, note.key);
    }
  }
  std::vector<std::string> problems;
  const bool usable[] = {header.channelsPerSweep > 0, header.sweepsPerSecond > 0};
  for (std::size_t i = 0; i < std::size(notes); ++i) {
    if (usable[i]) continue;
    const KeyNote& note = notes[i];
    problems.push_back(note.line == 0 || note.problem.empty() ? "no " + std::string(note.key) + "= line"
                                                                : note.problem);
  }
  if (problems.empty()) return {};
  if (reader.lineWasCut()) {
    problems.push_back("line " + std::to_string(reader.lineCount()) + " longer than " +
                       std::to_string(TextLineReader::kProgramFileLimit) + " characters, later lines not read");
  }
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// Length of a number at the start of `text` (after blanks) that is written
// as one but is no usable single-precision value: "nan", "inf", or beyond
// its range such as 1e40. 0 when there is none.
std::size_t UnrepresentableNumberLength(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  std::size_t end = begin;
  while (end < text.size() && text[end] != ',' && text[end] != ' ' && text[end] != '\t') ++end;
  std::size_t from = begin;
  if (from < end && text[from] == '+') ++from;
  if (from == end) return 0;
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data() + from, text.data() + end, value);
  if (stop != text.data() + end) return 0;
  const bool unusable = error == std::errc::result_out_of_range ||
                        (error == std::errc() && !(std::fabs(value) <= std::numeric_limits<float>::max()));
  return unusable ? end : 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Channels of one file whose frequency was refused, each named once.
struct RefusedChannels {
  std::bitset<FrequencyProgram::kMaxChannels> named;
  std::vector<std::string> messages;
};

// One channel line for channel k: frequency f and mark, the light-curve
// record, the stored frequencies, the test point; then the download. A
// frequency written as a number that is no frequency (negative, nan,
// beyond any range) refuses the channel: it is not sent to the receiver
// and not a light-curve channel, and its frequency becomes NaN, "none", in
// the data products.
void TakeChannelLine(std::string_view line, int k, const ProgramHeader& header, std::int32_t& mark,
                     FrequencyProgram& program, RefusedChannels& refused, ProgramReadReport& report,
                     const std::function<void(int)>& download) {
  const std::size_t index = static_cast<std::size_t>(k - 1);
  // The frequency is read into the channel's tuner value, so a frequency
  // that does not parse counts as whatever that value holds; a mark that
  // does not parse carries over from the previous channel line.
  float f = program.tunerFrequency[index];
  std::string_view refusedText;
  LineScanner scan(line);
  if (scan.literal(ChannelKey(k))) {
    const std::size_t numberAt = scan.position();
    const auto frequency = scan.real();
    std::size_t afterNumber = scan.position();
    if (!frequency) afterNumber = numberAt + UnrepresentableNumberLength(line.substr(numberAt));
    if (afterNumber > numberAt && !(frequency && *frequency >= 0.0f)) {
      refusedText = Trimmed(line.substr(numberAt, afterNumber - numberAt));
    }
    if (frequency) f = *frequency;
    if (afterNumber > numberAt) {
      LineScanner rest(line.substr(afterNumber));
      if (rest.literal(",")) {
        if (const auto value = rest.integer()) mark = *value;
      }
    }
  }
  if (static_cast<std::uint32_t>(k) == header.testpointNumber) report.testpointChannel = k - 1;
  if (!refusedText.empty()) {
    program.channelFrequency[index] = std::numeric_limits<float>::quiet_NaN();
    program.tunerFrequency[index] = std::numeric_limits<float>::quiet_NaN();
    if (!refused.named.test(index)) {
      refused.named.set(index);
      refused.messages.push_back(FormatText("$HST:Channel %d (%.*s MHz) is not a usable frequency and was not sent",
                                            k, static_cast<int>(refusedText.size()), refusedText.data()));
    }
    return;
  }
  const int count = program.lightcurveChannelCount;
  if (mark > 0 && count < FrequencyProgram::kMaxLightcurveChannels) {
    program.lightcurveChannels[static_cast<std::size_t>(count)] = LightcurveChannel{k - 1, mark, f};
    program.lightcurveChannelCount = count + 1;
  } else if (mark > 0) {
    ++report.ignoredMarks;
  }
  program.channelFrequency[index] = f;
  program.tunerFrequency[index] = std::fabs(f - header.externalLo);
  if (download) download(k);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The number of "FRQ%05u.CFG": "FRQ", then at most five digits (after
// blanks and a '+'); what follows the digits does not change the number, so
// "FRQ1.CFGSEL." is program 1.
std::optional<std::uint32_t> ProgramNumberOf(std::string_view name) {
  constexpr std::string_view kPrefix = "FRQ";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  std::size_t pos = kPrefix.size();
  while (pos < name.size() && (name[pos] == ' ' || name[pos] == '\t')) ++pos;
  if (pos < name.size() && name[pos] == '+') ++pos;
  const std::size_t digits = pos;
  std::uint32_t number = 0;
  for (; pos < name.size() && pos - digits < 5 && name[pos] >= '0' && name[pos] <= '9'; ++pos) {
    number = number * 10 + static_cast<std::uint32_t>(name[pos] - '0');
  }
  if (pos == digits) return std::nullopt;
  return number;
}

void ParseCalibrationLine(std::string_view line, CalibrationRecord& record) {
  LineScanner scan(line);
  const auto channel = scan.unsignedNumber();
  if (!channel) return;
  record.channel = *channel;
  for (float* coefficient : {&record.c1, &record.c2, &record.c3, &record.c4, &record.c5}) {
    if (!scan.literal(",")) return;
    const auto value = scan.real();
    if (!value) return;
    *coefficient = *value;
  }
}


// What the reader makes of a line that begins with '[' (or with blanks and
// '[') but is no line it takes as written; empty for a line it takes.
std::string ProgramLineProblem(std::string_view line, const ProgramHeader& header) {
  if (line.empty()) return {};
  if (line.front() != '[') {
    const std::string_view trimmed = Trimmed(line);
    return trimmed.starts_with('[') ? "has blanks before it: ignored" : std::string();
  }
  static constexpr std::string_view kHeaderKeys[] = {"[target]=", "[on_line_testpoint_number]=",
                                                     "[number_of_measurements_per_sweep]=",
                                                     "[number_of_sweeps_per_second]=", "[external_lo]="};
  for (const std::string_view key : kHeaderKeys) {
    if (!line.starts_with(key)) continue;
    LineScanner scan(line.substr(key.size()));
    const bool reads = key == "[target]=" || (key == "[external_lo]=" ? scan.real().has_value()
                                                                        : scan.unsignedNumber().has_value());
    return reads ? std::string() : "has a value that does not read: ignored";
  }
  const bool channelKey = line.size() >= 7 && line[5] == ']' && line[6] == '=' &&
                          std::all_of(line.begin() + 1, line.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
  if (channelKey) {
    const int k = std::stoi(std::string(line.substr(1, 4)));
    if (k < 1 || k > header.channelsPerSweep) {
      return FormatText("is channel %d, beyond the %d channels stated before it: ignored", k, header.channelsPerSweep);
    }
    LineScanner scan(line.substr(7));
    if (!scan.real() && UnrepresentableNumberLength(line.substr(7)) == 0) {
      return "has a frequency that does not read: the channel keeps the frequency it had";
    }
    return {};
  }
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  for (const std::string_view key : kHeaderKeys) {
    if (lower.starts_with(key)) return "has its key in upper case: a key is read only in lower case, ignored";
  }
  return "is no line of a frequency program: ignored";
}

// The channels 1..count without any line, said in one text.
std::string MissingChannels(std::string_view path, const std::bitset<FrequencyProgram::kMaxChannels>& seen,
                            std::int32_t count) {
  int missing = 0;
  int first = 0;
  for (int k = 1; k <= count; ++k) {
    if (seen.test(static_cast<std::size_t>(k - 1))) continue;
    if (missing++ == 0) first = k;
  }
  if (missing == 0) return {};
  return FormatText("%.*s: %d of its %d channels have no line (the first: channel %d) and are not sent to the "
                    "receiver",
                    static_cast<int>(path.size()), path.data(), missing, count, first);
}

// A calibration data line reads whole: six numbers separated by commas.
bool IsWholeCalibrationLine(std::string_view line) {
  LineScanner scan(line);
  if (!scan.unsignedNumber()) return false;
  for (int i = 0; i < 5; ++i) {
    if (!scan.literal(",") || !scan.real()) return false;
  }
  return true;
}

}  // namespace

void ProgramNumberFromName(ProgramLocation& location, FrequencyProgram& program) {
  const std::string upper = ToUpperAscii(location.name.view());
  location.name.assign(upper);
  if (const auto number = ProgramNumberOf(upper)) program.programNumber = *number;
}

std::optional<fs::path> FindFileIgnoringCase(std::string_view folder, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const fs::path exact(std::string(folder) + std::string(name));
  std::error_code error;
  // Whatever stands at the name is found, so that its reading can say what it is.
  if (fs::symlink_status(exact, error).type() != fs::file_type::not_found && !error) return exact;

  const std::string leaf = exact.filename().string();
  const fs::path directory = exact.has_parent_path() ? exact.parent_path() : fs::path(".");
  std::optional<fs::path> match;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    if (!EqualIgnoringCase(entry->path().filename().string(), leaf)) continue;
    if (match) return std::nullopt;  // two files differ only in case: not ours to choose
    match = exact.has_parent_path() ? entry->path() : entry->path().filename();
  }
  return match;
}

ProgramReadReport ReadFrequencyProgram(ProgramLocation& location, FrequencyProgram& program,
                                       const std::function<void(int)>& download) {
  FrequencyProgram numbered;
  numbered.programNumber = program.programNumber;
  ProgramNumberFromName(location, numbered);
  ProgramReadReport report;
  report.path = location.path();

  FileHandle file;
  const auto found = FindFileIgnoringCase(location.folder.view(), location.name.view());
  OpenedText opened;
  if (found) opened = OpenForReading(*found);
  file = std::move(opened.file);
  if (found && !opened.missing) report.refusal = opened.refusal;
  if (!file) {
    report.unreadable = "$HST:Frequency program " + report.path +
                        (found && !opened.missing ? " " + opened.refusal : std::string(" cannot be read: no such file"));
    return report;
  }
  if (const std::string problem = SweepGeometryProblem(file.get()); !problem.empty()) {
    report.rejection = "$HST:" + report.path + " rejected: " + problem;
    return report;
  }
  std::rewind(file.get());
  report.opened = true;
  program.programNumber = numbered.programNumber;

  program.lightcurveChannels.fill(LightcurveChannel{});
  ProgramHeader header{program.channelsPerSweep, program.sweepsPerSecond, program.externalLo, 0};
  std::int32_t mark = 0;  // carried from one channel line to the next
  RefusedChannels refused;
  CutNotes notes;
  std::bitset<FrequencyProgram::kMaxChannels> channelLines;
  TextLineReader reader(file.get(), TextLineReader::kProgramFileLimit);
  std::string_view line;
  while (reader.next(line)) {
    if (const std::string problem = ProgramLineProblem(line, header); !problem.empty()) {
      report.lineFindings.push_back(
          FormatText("%s line %zu: %s %s", report.path.c_str(), reader.lineCount(), std::string(Trimmed(line)).c_str(),
                     problem.c_str()));
    }
    if (line.empty() || line.front() != '[') continue;
    ApplyHeaderKeys(line, header, notes);
    program.channelsPerSweep = header.channelsPerSweep;
    program.sweepsPerSecond = header.sweepsPerSecond;
    program.externalLo = header.externalLo;
    for (const int k : ChannelKeysIn(line, header.channelsPerSweep)) {
      channelLines.set(static_cast<std::size_t>(k - 1));
      TakeChannelLine(line, k, header, mark, program, refused, report, download);
    }
  }
  if (const std::string missing = MissingChannels(report.path, channelLines, header.channelsPerSweep);
      !missing.empty()) {
    report.lineFindings.push_back(missing);
  }
  if (header.testpointNumber > static_cast<std::uint32_t>(header.channelsPerSweep)) {
    report.lineFindings.push_back(FormatText("%s: [on_line_testpoint_number]=%u names no channel of the %d",
                                             report.path.c_str(), header.testpointNumber, header.channelsPerSweep));
  }
  report.refusedChannels = std::move(refused.messages);
  if (report.ignoredMarks > 0) {
    report.ignoredMarksMessage =
        FormatText("$HST:%s marks %d more light-curve channels than the %d recorded: their marks are ignored",
                   report.path.c_str(), report.ignoredMarks, FrequencyProgram::kMaxLightcurveChannels);
  }
  if (reader.lineWasCut()) notes.cutLine = reader.lineCount();
  if (notes.any()) report.cuts.push_back(CutMessage(report.path, notes));
  return report;
}

CalibrationReadReport ReadCalibrationFile(ProgramLocation& location, FrequencyProgram& program,
                                          CalibrationTable& table) {
  ProgramNumberFromName(location, program);
  char name[32];
  std::snprintf(name, sizeof name, "CAL%05u.prn", static_cast<unsigned>(program.programNumber));

  CalibrationReadReport report;
  report.path = location.folder.str() + name;
  report.fileName = name;
  FileHandle file;
  if (const auto found = FindFileIgnoringCase(location.folder.view(), name)) {
    OpenedText opened = OpenForReading(*found);
    file = std::move(opened.file);
    if (!opened.missing) report.refusal = opened.refusal;
    report.path = found->string();
    report.fileName = found->filename().string();
  }
  if (!file) {
    table.calibrationLoaded = false;
    return report;
  }

  CutNotes notes;
  TextLineReader reader(file.get(), TextLineReader::kProgramFileLimit);
  std::string_view line;
  reader.next(line);  // the heading
  std::size_t dataLines = 0;
  std::size_t unreadLines = 0;
  std::size_t firstUnread = 0;
  while (reader.next(line)) {
    // Every line uses up a record, whether it parses or not.
    if (dataLines < CalibrationTable::kMaxRecords) ParseCalibrationLine(line, table.records[dataLines]);
    ++dataLines;
    if (!IsWholeCalibrationLine(line) && unreadLines++ == 0) firstUnread = reader.lineCount();
  }
  if (unreadLines > 0) {
    report.lineFindings.push_back(FormatText(
        "%s: %zu data lines do not read as channel,c1,c2,c3,c4,c5 (the first: line %zu); their channels keep "
        "what they held",
        report.path.c_str(), unreadLines, firstUnread));
  }
  if (dataLines != static_cast<std::size_t>(std::max(program.channelsPerSweep, 0))) {
    report.lineFindings.push_back(FormatText("%s holds %zu data lines for the %d channels of the program",
                                             report.path.c_str(), dataLines, program.channelsPerSweep));
  }
  if (dataLines > CalibrationTable::kMaxRecords) notes.dataLines = dataLines;
  if (reader.lineWasCut()) notes.cutLine = reader.lineCount();
  if (notes.any()) report.cuts.push_back(CutMessage(report.path, notes));
  table.calibrationLoaded = true;
  report.found = true;
  return report;
}
