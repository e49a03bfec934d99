/*
 * Turns time-table text, from a file or from memory, into a ScheduleTable and into messages for
 * the operator. Both read functions go through ReadLines, which has ParseScheduleLine classify one
 * line at a time and then stores an entry, records a finding, or both. The message functions work
 * afterwards from the finished report and table.
 */
#include "config/schedule_file.h"

#include <algorithm>
#include <cstdio>

#include "base/format_text.h"
#include "config/line_scanner.h"
#include "config/program_files.h"
#include "config/text_lines.h"

namespace {

constexpr std::size_t kFieldWidth = 2;  // digits of each number field

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the fields of "%02u:%02u:%02u,%02u,%1c,%s" in turn and returns how
// many were taken before the first that did not match.
int ScanFields(LineScanner& scan, ScheduleEntry& entry, std::string_view& program) {
  // numbers[i] is read after kSeparators[i], so both arrays must stay in the order of the line;
  // the first separator is empty because nothing precedes the hour. Fields taken before a mismatch
  // stay written in `entry`.
  std::uint32_t* const numbers[] = {&entry.hour, &entry.minute, &entry.second, &entry.focusCode};
  constexpr std::string_view kSeparators[] = {"", ":", ":", ","};
  int fields = 0;
  for (int i = 0; i < 4; ++i) {
    if (!scan.literal(kSeparators[i])) return fields;
    const auto value = scan.unsignedNumber(kFieldWidth);
    if (!value) return fields;
    *numbers[i] = *value;
    ++fields;
  }
  if (!scan.literal(",")) return fields;
  const auto mode = scan.character();
  if (!mode) return fields;
  entry.mode = *mode;
  ++fields;
  if (!scan.literal(",")) return fields;
  const auto word = scan.word();
  if (!word) return fields;
  program = *word;
  return fields + 1;
}

ScheduleReadReport ReadLines(std::FILE* file, ScheduleTable& table) {
  ScheduleReadReport report;
  report.opened = file != nullptr;
  // Reset before any reading, so a null file leaves an empty table. Old entries stay in the array,
  // which is why readers must stop at scheduleCount.
  table.scheduleCount = 0;
  TextLineReader reader(file, TextLineReader::kSchedulerLimit, TextLineReader::LineEnds::Any,
                        TextLineReader::LongLines::Skip);
  const auto note = [&](ScheduleProblem problem, std::string_view line) {
    report.findings.push_back({reader.lineCount(), problem, std::string(line)});
  };
  std::uint64_t latest = 0;  // time of the latest entry so far
  std::string_view line;
  while (reader.next(line)) {
    // Checked before parsing, since a cut line could still read as an entry with a shortened
    // program name. Overlong comment lines are reported here too.
    if (reader.lastLineWasCut()) {
      note(ScheduleProblem::LineTooLong, line);
      continue;
    }
    ScheduleEntry entry;
    switch (ParseScheduleLine(line, entry)) {
      case ScheduleLineKind::Comment: break;
      case ScheduleLineKind::NotAnEntry: note(ScheduleProblem::NotAnEntry, line); break;
      case ScheduleLineKind::TimeBeyondTheDay: note(ScheduleProblem::TimeBeyondTheDay, line); break;
      case ScheduleLineKind::ProgramNameTooLong: note(ScheduleProblem::ProgramNameTooLong, line); break;
      case ScheduleLineKind::Entry:
        // Guards the store below against running past the array. The break leaves only the switch,
        // so each further entry is reported as well.
        if (table.scheduleCount == ScheduleTable::kCapacity) {
          note(ScheduleProblem::BeyondCapacity, line);
          break;
        }
        // Without the count test a first entry at 00:00:00 would be reported, as 0 <= 0 holds
        // against the initial `latest`.
        if (table.scheduleCount > 0 && entry.secondOfDay() <= latest) note(ScheduleProblem::NeverFires, line);
        // The maximum keeps an early entry from lowering the bar: after 10:00:00 (36000), both
        // 09:00:00 (32400) and 09:30:00 (34200) are reported. ActingEntries in schedule_day.cpp
        // applies the same rule.
        latest = std::max(latest, entry.secondOfDay());
        table.entries[table.scheduleCount++] = entry;
        break;
    }
  }
  return report;
}

// The limits 14 and 150 are written out in these texts and must follow the capacities of
// ScheduleEntry::program and ScheduleTable.
const char* ProblemText(ScheduleProblem problem) {
  switch (problem) {
    case ScheduleProblem::NotAnEntry: return "is no entry (hh:mm:ss,focus code,mode[,program]), ignored";
    case ScheduleProblem::TimeBeyondTheDay: return "has a time beyond 23:59:59, ignored";
    case ScheduleProblem::ProgramNameTooLong: return "has a program name longer than 14 characters, ignored";
    case ScheduleProblem::LineTooLong: return "is longer than 119 characters, skipped";
    case ScheduleProblem::BeyondCapacity: return "is an entry beyond the 150th, dropped";
    case ScheduleProblem::NeverFires: return "is not later than the entry before it and never fires";
  }
  return "";
}

}  // namespace

std::optional<std::string> ScheduleEntry::programToLoad() const {
  std::string name = ToUpperAscii(program.view());
  // Searched after upper-casing, so "frq00012.cfg" yields "FRQ00012.CFG", while "nil" yields
  // nothing.
  if (name.find("FRQ") == std::string::npos) return std::nullopt;
  return name;
}

bool ScheduleTable::sameEntries(const ScheduleTable& other) const {
  if (scheduleCount != other.scheduleCount) return false;
  for (std::uint32_t i = 0; i < scheduleCount; ++i) {
    if (!(entries[i] == other.entries[i])) return false;
  }
  return true;
}

ScheduleLineKind ParseScheduleLine(std::string_view line, ScheduleEntry& entry) {
  if (line.empty() || !IsDigit(line.front())) return ScheduleLineKind::Comment;
  ScheduleEntry parsed;
  std::string_view program = "nil";
  LineScanner scan(line);
  const int fields = ScanFields(scan, parsed, program);
  // Five fields suffice: "07:30:00,12,1" is an entry that keeps "nil", and a program word makes
  // six.
  if (fields < 5) return ScheduleLineKind::NotAnEntry;
  if (parsed.hour > 23 || parsed.minute > 59 || parsed.second > 59) return ScheduleLineKind::TimeBeyondTheDay;
  // Measured on the scanned word, before the assignment to the fixed-size field.
  if (program.size() > decltype(parsed.program)::capacity) return ScheduleLineKind::ProgramNameTooLong;
  parsed.program = program;
  // Copied only after every check, so a rejected line leaves the caller's entry untouched.
  entry = parsed;
  return ScheduleLineKind::Entry;
}

ScheduleReadReport ReadScheduleFile(const std::filesystem::path& path, ScheduleTable& table) {
  const OpenedText file = OpenForReading(path);
  ScheduleReadReport report = ReadLines(file.file.get(), table);
  // A missing file keeps an empty refusal, which tells it apart from one that was found but not
  // read.
  if (!file.missing) report.refusal = file.refusal;
  return report;
}

ScheduleReadReport ReadScheduleText(std::string_view text, ScheduleTable& table) {
  // fmemopen may fail for a size of zero, so empty text takes the null-file path and is then
  // marked as opened.
  if (text.empty()) {
    ScheduleReadReport report = ReadLines(nullptr, table);
    report.opened = true;
    return report;
  }
  const FileHandle file(fmemopen(const_cast<char*>(text.data()), text.size(), "rb"));
  return ReadLines(file.get(), table);
}

std::vector<std::string> ScheduleFindingMessages(std::string_view fileName, const ScheduleReadReport& report) {
  std::vector<std::string> messages;
  for (const ScheduleFinding& finding : report.findings) {
    messages.push_back(FormatText("$HST:%.*s line %zu %s: %s", static_cast<int>(fileName.size()), fileName.data(),
                                  finding.line, ProblemText(finding.problem), finding.text.c_str()));
  }
  return messages;
}

std::vector<LevelledText> ScheduleTableMessages(std::string_view fileName, const ScheduleTable& table,
                                                std::string_view programFolder) {
  const int nameLength = static_cast<int>(fileName.size());
  std::vector<LevelledText> messages{{LogLevel::kInfo, FormatText("$HST:%.*s holds %u entries (times UTC)", nameLength,
                                                                  fileName.data(), table.scheduleCount)}};
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) {
    const ScheduleEntry& e = table.entries[i];
    messages.push_back({LogLevel::kInfo,
                        FormatText("$HST:%.*s entry %u: %02u:%02u:%02u mode %c focus %02u program %s", nameLength,
                                   fileName.data(), i + 1, e.hour, e.minute, e.second, e.mode, e.focusCode,
                                   e.program.c_str())});
    // The folder is searched last, only for entries that measure and name a program. Several names
    // differing only in case, none exact, also give the warning, because FindFileIgnoringCase then
    // chooses none.
    if (const std::optional<std::string> program = e.programToLoad();
        program && e.measures() && !FindFileIgnoringCase(programFolder, *program)) {
      messages.push_back({LogLevel::kWarning,
                          FormatText("$HST:%.*s entry %u: frequency program %s not found, the entry would measure "
                                     "with the program in force",
                                     nameLength, fileName.data(), i + 1, program->c_str())});
    }
  }
  return messages;
}
