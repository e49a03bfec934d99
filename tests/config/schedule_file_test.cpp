#include "config/schedule_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format_text.h"
#include "support/temp_folder.h"

namespace {

// One line of the time table and what the reader makes of it.
struct LineCase {
  const char* name;
  const char* line;
  bool entry;
  ScheduleEntry expected;  // when `entry`
  bool overlong = false;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

ScheduleEntry Entry(std::uint32_t h, std::uint32_t m, std::uint32_t s, std::uint32_t focus, char mode,
                    const char* program) {
  ScheduleEntry e;
  e.hour = h;
  e.minute = m;
  e.second = s;
  e.focusCode = focus;
  e.mode = mode;
  e.program = program;
  return e;
}

class ScheduleLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScheduleLineTest, ParsesAsTheTableFormatReads) {
  const LineCase& c = GetParam();
  ScheduleEntry entry = Entry(99, 99, 99, 99, 'x', "untouched");
  bool overlong = true;
  ASSERT_EQ(ParseScheduleLine(c.line, entry, overlong), c.entry);
  EXPECT_EQ(overlong, c.overlong);
  if (!c.entry) {
    EXPECT_EQ(entry.program, "untouched") << "a line that is no entry leaves the slot alone";
    return;
  }
  EXPECT_EQ(entry.hour, c.expected.hour);
  EXPECT_EQ(entry.minute, c.expected.minute);
  EXPECT_EQ(entry.second, c.expected.second);
  EXPECT_EQ(entry.focusCode, c.expected.focusCode);
  EXPECT_EQ(entry.mode, c.expected.mode);
  EXPECT_EQ(entry.program, c.expected.program.view());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleLineTest,
    ::testing::Values(
        LineCase{"Full", "08:00:00,01,3,FRQ00005.CFG", true, Entry(8, 0, 0, 1, '3', "FRQ00005.CFG")},
        LineCase{"FiveFieldsGiveNil", "12:00:00,02,3", true, Entry(12, 0, 0, 2, '3', "nil")},
        LineCase{"TrailingCommaStillFive", "12:00:00,02,3,", true, Entry(12, 0, 0, 2, '3', "nil")},
        LineCase{"MissingSeconds", "12:00,02,3", false, {}},
        LineCase{"NoMode", "12:00:00,02,", false, {}},
        LineCase{"ThreeDigitHour", "123:00:00,01,3", false, {}},
        LineCase{"SingleDigits", "7:5:3,1,2,frq00001.cfg", true, Entry(7, 5, 3, 1, '2', "frq00001.cfg")},
        LineCase{"BlankMode", "10:00:00,01, ,FRQ00001.CFG", true, Entry(10, 0, 0, 1, ' ', "FRQ00001.CFG")},
        LineCase{"LowerCaseModeAsWritten", "10:00:00,01,a", true, Entry(10, 0, 0, 1, 'a', "nil")},
        LineCase{"ProgramIsOneWord", "10:00:00,01,3, FRQ00001.CFG comment", true,
                 Entry(10, 0, 0, 1, '3', "FRQ00001.CFG")},
        LineCase{"BeyondTheDayAccepted", "25:99:99,99,3", true, Entry(25, 99, 99, 99, '3', "nil")},
        LineCase{"FourteenCharacters", "10:00:00,01,3,FRQ00001.CFGXY", true, Entry(10, 0, 0, 1, '3', "FRQ00001.CFGXY")},
        LineCase{"OverlongProgram", "10:00:00,01,3,FRQ0000000001.CFG", false, {}, true},
        LineCase{"NegativeFocus", "10:00:00,-1,3", false, {}},
        LineCase{"Comment", "# 10:00:00,01,3", false, {}},
        LineCase{"LeadingBlank", " 10:00:00,01,3", false, {}},
        LineCase{"Empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleFile, KeepsAtMost150EntriesInFileOrder) {
  std::string text = "Time table\r\n";
  for (int i = 0; i < 151; ++i) text += FormatText("10:%02d:%02d,01,3\r\n", 10 + i / 60, i % 60);
  ScheduleTable table;
  const ScheduleReadReport report = ReadScheduleText(text, table);
  EXPECT_TRUE(report.opened);
  ASSERT_EQ(table.scheduleCount, 150u);
  EXPECT_EQ(table.entries[0].minute, 10u);
  EXPECT_EQ(table.entries[149].minute, 12u);
  EXPECT_EQ(table.entries[149].second, 29u) << "the 151st line (10:12:30) is not read";
}

TEST(ScheduleFile, RereadingReplacesTheTableAndReportsOverlongLines) {
  TempFolder folder;
  folder.write("scheduler.cfg", "06:00:00,01,3,FRQ00001.CFG\n06:30:00,01,3,FRQ000000000001.CFG\n07:00:00,00,0\x1a"
                                "08:00:00,00,0\n");
  ScheduleTable table;
  ScheduleReadReport report = ReadScheduleFile("scheduler.cfg", table);
  EXPECT_TRUE(report.opened);
  ASSERT_EQ(table.scheduleCount, 2u) << "Ctrl-Z ends the file";
  EXPECT_EQ(table.entries[1].hour, 7u);
  EXPECT_EQ(report.overlongProgramLines, std::vector<std::string>{"06:30:00,01,3,FRQ000000000001.CFG"});

  report = ReadScheduleFile("no-such-file.cfg", table);
  EXPECT_FALSE(report.opened);
  EXPECT_EQ(table.scheduleCount, 0u);
}

TEST(ScheduleFile, ALineBeyond119CharactersIsCutAndEndsTheReading) {
  const std::string longLine = "09:00:00,01,3,FRQ00001.CFG" + std::string(100, ' ') + "x";
  ScheduleTable table;
  ReadScheduleText(longLine + "\n10:00:00,01,3\n", table);
  ASSERT_EQ(table.scheduleCount, 1u);
  EXPECT_EQ(table.entries[0].hour, 9u);
}

}  // namespace

TEST(ScheduleFile, TheDemoStationsTableHoldsEveryKindOfEntry) {
  const auto demo = std::filesystem::path(MERVANE_TEST_DATA).parent_path().parent_path().parent_path() / "examples";
  ScheduleTable table;
  const ScheduleReadReport report = ReadScheduleFile(demo / "scheduler.cfg", table);
  EXPECT_TRUE(report.overlongProgramLines.empty());
  ASSERT_EQ(table.scheduleCount, 5u) << "only the entry lines begin with a digit";
  std::string modes;
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) modes += table.entries[i].mode;
  EXPECT_EQ(modes, "32830");
  EXPECT_EQ(table.entries[1].program, "nil");
  for (std::uint32_t i = 1; i < table.scheduleCount; ++i) {
    EXPECT_GT(table.entries[i].secondOfDay(), table.entries[i - 1].secondOfDay()) << "in time order";
  }
}
