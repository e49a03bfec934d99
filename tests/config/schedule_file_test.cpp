/*
 * Checks how the text of a time table becomes schedule entries and operator messages. Single lines
 * go through ParseScheduleLine, while whole tables go through ReadScheduleText or
 * ReadScheduleFile, which fill a ScheduleTable and return a report of the lines with something to
 * tell. The messages are then built in a separate step, from the report for findings and from the
 * table for its listing. Tables are compared by writing their entries back as text, so a failure
 * shows readable lines.
 */
#include "config/schedule_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format_text.h"
#include "support/temp_folder.h"

namespace {

// One line of the time table and what the reader makes of it.
struct LineCase {
  // Becomes part of the test's name through the generator at the end of the case list, so it must
  // be unique and hold only letters and digits.
  const char* name;
  const char* line;
  ScheduleLineKind kind;
  // Left at its default for lines that are no entry, since the test returns before comparing it.
  ScheduleEntry expected = {};  // of an entry
};

// GoogleTest finds this by argument-dependent lookup and shows the line itself when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

// The arguments follow the order of the fields in a table line, so "7:5:3,1,2,frq00001.cfg" reads
// as Entry(7, 5, 3, 1, '2', "frq00001.cfg").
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

constexpr ScheduleLineKind kEntry = ScheduleLineKind::Entry;

class ScheduleLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScheduleLineTest, ParsesAsTheTableFormatReads) {
  const LineCase& c = GetParam();
  // The slot starts with a time that no valid entry can have and a program name that no case uses,
  // so a field the parser fails to set shows up as a mismatch, and a write to the slot by a
  // refused line shows up too.
  ScheduleEntry entry = Entry(99, 99, 99, 99, 'x', "untouched");
  // Stops here on a wrong kind, because the checks below depend on which kind was expected.
  ASSERT_EQ(ParseScheduleLine(c.line, entry), c.kind);
  if (c.kind != ScheduleLineKind::Entry) {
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

// The first character decides whether a line is a comment: a leading blank or '#' makes it one,
// while "12:00,02,3" starts with a digit and is reported as no entry. The shape is judged before
// the range, so 99:99:99 is a time beyond the day and 123:00:00 is no entry at all. The mode is
// one character taken as it stands, even a blank. The program is one word of at most 14
// characters, with "nil" in its place when there is none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleLineTest,
    ::testing::Values(
        LineCase{"Full", "08:00:00,01,3,FRQ00005.CFG", kEntry, Entry(8, 0, 0, 1, '3', "FRQ00005.CFG")},
        LineCase{"FiveFieldsGiveNil", "12:00:00,02,3", kEntry, Entry(12, 0, 0, 2, '3', "nil")},
        LineCase{"TrailingCommaStillFive", "12:00:00,02,3,", kEntry, Entry(12, 0, 0, 2, '3', "nil")},
        LineCase{"MissingSeconds", "12:00,02,3", ScheduleLineKind::NotAnEntry},
        LineCase{"NoMode", "12:00:00,02,", ScheduleLineKind::NotAnEntry},
        LineCase{"ThreeDigitHour", "123:00:00,01,3", ScheduleLineKind::NotAnEntry},
        LineCase{"SingleDigits", "7:5:3,1,2,frq00001.cfg", kEntry, Entry(7, 5, 3, 1, '2', "frq00001.cfg")},
        LineCase{"BlankMode", "10:00:00,01, ,FRQ00001.CFG", kEntry, Entry(10, 0, 0, 1, ' ', "FRQ00001.CFG")},
        LineCase{"LowerCaseModeAsWritten", "10:00:00,01,a", kEntry, Entry(10, 0, 0, 1, 'a', "nil")},
        LineCase{"ProgramIsOneWord", "10:00:00,01,3, FRQ00001.CFG comment", kEntry,
                 Entry(10, 0, 0, 1, '3', "FRQ00001.CFG")},
        LineCase{"LastSecondOfTheDay", "23:59:59,99,3", kEntry, Entry(23, 59, 59, 99, '3', "nil")},
        LineCase{"Hour24", "24:00:00,01,3", ScheduleLineKind::TimeBeyondTheDay},
        LineCase{"Minute60", "12:60:00,01,3", ScheduleLineKind::TimeBeyondTheDay},
        LineCase{"Second60", "12:00:60,01,3", ScheduleLineKind::TimeBeyondTheDay},
        LineCase{"AllNines", "99:99:99,01,3", ScheduleLineKind::TimeBeyondTheDay},
        LineCase{"FourteenCharacters", "10:00:00,01,3,FRQ00001.CFGXY", kEntry,
                 Entry(10, 0, 0, 1, '3', "FRQ00001.CFGXY")},
        LineCase{"OverlongProgram", "10:00:00,01,3,FRQ0000000001.CFG", ScheduleLineKind::ProgramNameTooLong},
        LineCase{"NegativeFocus", "10:00:00,-1,3", ScheduleLineKind::NotAnEntry},
        LineCase{"Comment", "# 10:00:00,01,3", ScheduleLineKind::Comment},
        LineCase{"LeadingBlank", " 10:00:00,01,3", ScheduleLineKind::Comment},
        LineCase{"Empty", "", ScheduleLineKind::Comment}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries of a table written back in the file's own form.
std::vector<std::string> EntryLines(const ScheduleTable& table) {
  // Only the first scheduleCount slots are read. Numbers come back padded to two digits and a
  // missing program as "nil", so the expected lines must be written that way: "06:00:00,01,3"
  // returns as "06:00:00,01,3,nil".
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) {
    const ScheduleEntry& e = table.entries[i];
    lines.push_back(FormatText("%02u:%02u:%02u,%02u,%c,%s", e.hour, e.minute, e.second, e.focusCode, e.mode,
                               e.program.c_str()));
  }
  return lines;
}

// A whole file, the entries it gives and what the operator is told about it.
struct TableCase {
  const char* name;
  std::string text;
  std::vector<std::string> entries;
  // In the order of the file's lines; an empty list demands that the file is read without any
  // remark.
  std::vector<std::string> messages;

  friend void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }
};

class ScheduleTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(ScheduleTableTest, ReadsTheEntriesAndNamesEveryLineLeftOut) {
  const TableCase& c = GetParam();
  TempFolder folder;
  folder.write("scheduler.cfg", c.text);
  ScheduleTable table;
  const ScheduleReadReport report = ReadScheduleFile("scheduler.cfg", table);
  EXPECT_TRUE(report.opened);
  EXPECT_EQ(EntryLines(table), c.entries);
  EXPECT_EQ(ScheduleFindingMessages("scheduler.cfg", report), c.messages);
}

// Both texts exceed the limit of 119 characters: the comment has 200, the entry 26 + 100 + 1 =
// 127. The first 119 characters of the entry would still parse, so the case tells skipping a long
// line from cutting it.
const std::string kLongComment = "#" + std::string(199, '-');
const std::string kLongEntry = "09:00:00,01,3,FRQ00001.CFG" + std::string(100, ' ') + "x";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleTableTest,
    ::testing::Values(
        TableCase{"Hour24LeavesTheRestWorking",
                  "06:00:00,01,3\n24:00:00,01,3\n07:00:00,00,0\n",
                  {"06:00:00,01,3,nil", "07:00:00,00,0,nil"},
                  {"$HST:scheduler.cfg line 2 has a time beyond 23:59:59, ignored: 24:00:00,01,3"}},
        TableCase{"AllNines",
                  "99:99:99,01,3\n08:00:00,01,3\n",
                  {"08:00:00,01,3,nil"},
                  {"$HST:scheduler.cfg line 1 has a time beyond 23:59:59, ignored: 99:99:99,01,3"}},
        TableCase{"LongCommentFirstIsSkipped",
                  kLongComment + "\n08:00:00,01,3,FRQ00001.CFG\n",
                  {"08:00:00,01,3,FRQ00001.CFG"},
                  {"$HST:scheduler.cfg line 1 is longer than 119 characters, skipped: " + kLongComment.substr(0, 119)}},
        TableCase{"LongEntryIsSkippedNotCut",
                  kLongEntry + "\n10:00:00,01,3\n",
                  {"10:00:00,01,3,nil"},
                  {"$HST:scheduler.cfg line 1 is longer than 119 characters, skipped: " + kLongEntry.substr(0, 119)}},
        TableCase{"CrOnlyLineEnds", "Table\r06:00:00,01,3\r07:00:00,00,0\r", {"06:00:00,01,3,nil", "07:00:00,00,0,nil"}, {}},
        TableCase{"CrLfLineEnds", "06:00:00,01,3\r\n07:00:00,00,0\r\n", {"06:00:00,01,3,nil", "07:00:00,00,0,nil"}, {}},
        TableCase{"ByteOrderMark", "\xEF\xBB\xBF" "06:00:00,01,3,FRQ00001.CFG\n", {"06:00:00,01,3,FRQ00001.CFG"}, {}},
        TableCase{"NotAnEntry",
                  "12:00,02,3\n1st entry below\n",
                  {},
                  {"$HST:scheduler.cfg line 1 is no entry (hh:mm:ss,focus code,mode[,program]), ignored: 12:00,02,3",
                   "$HST:scheduler.cfg line 2 is no entry (hh:mm:ss,focus code,mode[,program]), ignored: 1st entry "
                   "below"}},
        TableCase{"EntriesOutOfOrderNeverFire",
                  "10:00:00,01,3\n08:00:00,01,3\n10:00:00,00,0\n11:00:00,00,0\n",
                  {"10:00:00,01,3,nil", "08:00:00,01,3,nil", "10:00:00,00,0,nil", "11:00:00,00,0,nil"},
                  {"$HST:scheduler.cfg line 2 is not later than the entry before it and never fires: 08:00:00,01,3",
                   "$HST:scheduler.cfg line 3 is not later than the entry before it and never fires: 10:00:00,00,0"}},
        TableCase{"OverlongProgram",
                  "06:00:00,01,3,FRQ00001.CFG\n06:30:00,01,3,FRQ000000000001.CFG\n",
                  {"06:00:00,01,3,FRQ00001.CFG"},
                  {"$HST:scheduler.cfg line 2 has a program name longer than 14 characters, ignored: "
                   "06:30:00,01,3,FRQ000000000001.CFG"}},
        TableCase{"CtrlZEndsTheFile", "06:00:00,01,3\n07:00:00,00,0\x1a" "08:00:00,00,0\n",
                  {"06:00:00,01,3,nil", "07:00:00,00,0,nil"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleFile, KeepsAtMost150EntriesAndNamesEveryOneDropped) {
  std::string text = "Time table\r\n";
  for (int i = 0; i < 152; ++i) text += FormatText("10:%02d:%02d,01,3\r\n", 10 + i / 60, i % 60);
  ScheduleTable table;
  const ScheduleReadReport report = ReadScheduleText(text, table);
  EXPECT_TRUE(report.opened);
  ASSERT_EQ(table.scheduleCount, 150u);
  EXPECT_EQ(table.entries[0].minute, 10u);
  EXPECT_EQ(table.entries[149].minute, 12u);
  EXPECT_EQ(table.entries[149].second, 29u);
  EXPECT_EQ(ScheduleFindingMessages("scheduler.cfg", report),
            (std::vector<std::string>{"$HST:scheduler.cfg line 152 is an entry beyond the 150th, dropped: 10:12:30,01,3",
                                      "$HST:scheduler.cfg line 153 is an entry beyond the 150th, dropped: 10:12:31,01,3"}));
}

TEST(ScheduleFile, AMissingFileGivesNoEntries) {
  ScheduleTable table;
  // Fills the table first, so the count of 0 below shows that a failed read empties it rather than
  // leaving the old entries in force.
  ReadScheduleText("06:00:00,01,3\n", table);
  const ScheduleReadReport report = ReadScheduleFile("no-such-file.cfg", table);
  EXPECT_FALSE(report.opened);
  EXPECT_EQ(table.scheduleCount, 0u);
  EXPECT_TRUE(report.findings.empty());
}

TEST(ScheduleFile, TheTableIsToldEntryByEntry) {
  TempFolder folder;
  folder.makeFolder("programs");
  // An empty file will do, since the listing is only expected to tell whether the program exists.
  // Entry 3 names a program that is not there and gets the warning; "nil" in entry 2 gets none.
  folder.write("programs/FRQ00001.CFG", "");
  ScheduleTable table;
  // The third entry is earlier than the second. That belongs to the read report, which is not used
  // here, so the listing below says nothing of it.
  ReadScheduleText("06:00:00,01,3,FRQ00001.CFG\n18:00:00,00,0\n12:00:00,02,1,FRQ00002.CFG\n", table);
  EXPECT_EQ(ScheduleTableMessages("scheduler.cfg", table, "programs/"),
            (std::vector<LevelledText>{
                {LogLevel::kInfo, "$HST:scheduler.cfg holds 3 entries (times UTC)"},
                {LogLevel::kInfo, "$HST:scheduler.cfg entry 1: 06:00:00 mode 3 focus 01 program FRQ00001.CFG"},
                {LogLevel::kInfo, "$HST:scheduler.cfg entry 2: 18:00:00 mode 0 focus 00 program nil"},
                {LogLevel::kInfo, "$HST:scheduler.cfg entry 3: 12:00:00 mode 1 focus 02 program FRQ00002.CFG"},
                {LogLevel::kWarning, "$HST:scheduler.cfg entry 3: frequency program FRQ00002.CFG not found, the "
                                     "entry would measure with the program in force"}}));
  ScheduleTable same;
  ReadScheduleText("# edited comment\n06:00:00,01,3,FRQ00001.CFG\n18:00:00,00,0\n12:00:00,02,1,FRQ00002.CFG\n", same);
  // Comments do not count in the comparison, so editing them leaves the table the same; one
  // different program name is enough to make it another.
  EXPECT_TRUE(table.sameEntries(same));
  ScheduleTable other;
  ReadScheduleText("06:00:00,01,3,FRQ00002.CFG\n18:00:00,00,0\n12:00:00,02,1,FRQ00002.CFG\n", other);
  EXPECT_FALSE(table.sameEntries(other));
}

}  // namespace

TEST(ScheduleFile, TheDemoStationsTableHoldsEveryKindOfEntry) {
  // The examples folder is reached by three parent steps from the test data path, so moving either
  // of them breaks this test.
  const auto demo = std::filesystem::path(MERVANE_TEST_DATA).parent_path().parent_path().parent_path() / "examples";
  ScheduleTable table;
  const ScheduleReadReport report = ReadScheduleFile(demo / "scheduler.cfg", table);
  EXPECT_TRUE(report.findings.empty());
  ASSERT_EQ(table.scheduleCount, 5u) << "only the entry lines begin with a digit";
  std::string modes;
  // Joins the mode characters in file order, which checks the modes of all entries with one
  // comparison.
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) modes += table.entries[i].mode;
  EXPECT_EQ(modes, "32830");
  EXPECT_EQ(table.entries[1].program, "nil");
  // Starts at the second entry because each is compared with the one before. The comparison is
  // strict, as an entry at an equal time would never fire.
  for (std::uint32_t i = 1; i < table.scheduleCount; ++i) {
    EXPECT_GT(table.entries[i].secondOfDay(), table.entries[i - 1].secondOfDay()) << "in time order";
  }
}
