#include "config/schedule_file.h"

#include <cstdio>

#include "config/line_scanner.h"
#include "config/text_lines.h"

namespace {

constexpr std::size_t kFieldWidth = 2;  // digits of each number field

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the fields of "%02u:%02u:%02u,%02u,%1c,%s" in turn and returns how
// many were taken before the first that did not match.
int ScanFields(LineScanner& scan, ScheduleEntry& entry, std::string_view& program) {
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
  table.scheduleCount = 0;
  TextLineReader reader(file, TextLineReader::kSchedulerLimit);
  std::string_view line;
  while (table.scheduleCount < ScheduleTable::kCapacity && reader.next(line)) {
    ScheduleEntry& slot = table.entries[table.scheduleCount];
    bool overlong = false;
    if (ParseScheduleLine(line, slot, overlong)) {
      ++table.scheduleCount;
    } else if (overlong) {
      report.overlongProgramLines.emplace_back(line);
    }
  }
  return report;
}

}  // namespace

bool ParseScheduleLine(std::string_view line, ScheduleEntry& entry, bool& overlong) {
  overlong = false;
  if (line.empty() || !IsDigit(line.front())) return false;
  ScheduleEntry parsed;
  std::string_view program = "nil";
  LineScanner scan(line);
  const int fields = ScanFields(scan, parsed, program);
  if (fields < 5) return false;
  if (program.size() > decltype(parsed.program)::capacity) {
    overlong = true;
    return false;
  }
  parsed.program = program;
  entry = parsed;
  return true;
}

ScheduleReadReport ReadScheduleFile(const std::filesystem::path& path, ScheduleTable& table) {
  const FileHandle file = OpenForReading(path);
  return ReadLines(file.get(), table);
}

ScheduleReadReport ReadScheduleText(std::string_view text, ScheduleTable& table) {
  if (text.empty()) {
    ScheduleReadReport report = ReadLines(nullptr, table);
    report.opened = true;
    return report;
  }
  const FileHandle file(fmemopen(const_cast<char*>(text.data()), text.size(), "rb"));
  return ReadLines(file.get(), table);
}
