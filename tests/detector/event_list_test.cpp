/*
 * Checks the text form of an event list in both directions: EventListWriter and its helpers turn
 * events into lines, and ParseEventList and ReadEventList turn them back. The writer remembers its
 * last heading and puts a comment line before a row only when that changed, so the order of calls
 * on one writer matters. The parser gives no list at all when a line is wrong, and names that
 * line. ReadEventList also refuses links, FIFOs and folders.
 */
#include "detector/event_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "detector/utc_time.h"
#include "example_event.h"
#include "support/temp_folder.h"

namespace {

BurstEvent Example() { return ExampleEvent(); }

// The date is left at 0, as the writer takes it from the start of the event.
EventListHeading Heading(int masked) { return {"STATION", 0, 0, 0, "FRQ00001.CFG", masked, 200}; }

TEST(EventList, WritesTheRowsOfTheFormat) {
  EventListWriter writer;
  const std::string first = writer.linesFor(Example(), Heading(12));
  EXPECT_EQ(first,
            "# burst candidates of STATION on 2027-01-04 (UTC), program FRQ00001.CFG, masked channels: 12 of 200\n"
            "start,peak,end,type,low_mhz,high_mhz,drift_mhz_s,peak_sigma\n"
            "2027-01-04T12:03:04.250Z,2027-01-04T12:03:05.500Z,2027-01-04T12:03:11.000Z,III,45.000,420.500,-38.20,9.1\n");
  // The host line is coarser than the row: times lose their milliseconds, so 12:03:04.250 shows as
  // 12:03:04, and frequencies have one decimal instead of three.
  EXPECT_EQ(BurstHostLine(Example()),
            "$HST:Burst candidate III 12:03:04-12:03:11 UTC, 45.0-420.5 MHz, drift -38.2 MHz/s, peak 9.1 sigma");
}

TEST(EventList, TheCommentComesAgainWhenTheProgramTheMaskOrTheDateChange) {
  EventListWriter writer;
  // Called for its effect on the writer only: the heading is now known, and the same one must not
  // be written again.
  writer.linesFor(Example(), Heading(12));
  EXPECT_EQ(writer.linesFor(Example(), Heading(12)).find('#'), std::string::npos);
  const std::string masked = writer.linesFor(Example(), Heading(13));
  EXPECT_TRUE(masked.starts_with("# burst candidates of STATION on 2027-01-04 (UTC), program FRQ00001.CFG, "
                                 "masked channels: 13 of 200\n2027-01-04T12"));
  EventListHeading other = Heading(13);
  other.program = "FRQ00002.CFG";
  EXPECT_NE(writer.linesFor(Example(), other).find("program FRQ00002.CFG"), std::string::npos);
  BurstEvent late = Example();
  // A day in milliseconds. Only the start moves, which shows that the start, not the peak or the
  // end, sets the date.
  late.startMs += 86400000;
  EXPECT_NE(writer.linesFor(late, other).find("on 2027-01-05 (UTC)"), std::string::npos);
  // A list continued on a restart writes no column line again.
  EventListHeading sameDay = Heading(12);
  // The heading of a continued list carries its date, because that is compared with the day of the
  // next event.
  sameDay.year = 2027, sameDay.month = 1, sameDay.day = 4;
  EventListWriter continued(sameDay);
  EXPECT_EQ(continued.linesFor(Example(), Heading(12)), EventListRow(Example()));
}

TEST(EventList, ReadsBackWhatItWrote) {
  EventListWriter writer;
  BurstEvent other = Example();
  other.type = BurstType::SINGLE;
  other.driftMHzPerS = 0;
  std::string text = writer.linesFor(Example(), Heading(12));
  // The mask goes from 12 to 14, so the second row brings a second comment line, and the parser
  // must accept it in the middle of the list.
  text += writer.linesFor(other, Heading(14));
  const EventListRead read = ParseEventList(text);
  ASSERT_TRUE(read.list) << read.error;
  ASSERT_EQ(read.list->events.size(), 2u);
  EXPECT_EQ(read.list->events[0].startMs, Example().startMs);
  EXPECT_EQ(read.list->events[0].peakMs, Example().peakMs);
  EXPECT_EQ(read.list->events[0].endMs, Example().endMs);
  EXPECT_EQ(read.list->events[1].type, BurstType::SINGLE);
  EXPECT_DOUBLE_EQ(read.list->events[0].highMHz, 420.5);
  ASSERT_EQ(read.list->headings.size(), 2u);
  EXPECT_EQ(read.list->headings[1].maskedChannels, 14);
  EXPECT_EQ(read.list->headings[1].year, 2027);
}

TEST(EventList, RefusesWhatItDidNotWrite) {
  const std::string comment = EventListComment({"S", 2027, 1, 4, "FRQ00001.CFG", 8, 200});
  const std::string columns = std::string(kEventListColumns) + "\n";
  const std::string row = EventListRow(Example());
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"row first", row, "line 1: event before the column line"},
      {"columns first", columns, "line 1: column line out of place"},
      {"other comment", "# hello\n", "line 1: not a heading of burst candidates"},
      {"more masked than channels", EventListComment({"S", 2027, 1, 4, "P", 201, 200}),
       "line 1: not a heading of burst candidates"},
      {"bad month", EventListComment({"S", 2027, 13, 4, "P", 1, 200}), "line 1: not a heading of burst candidates"},
      {"control byte in the station", EventListComment({"S\x01T", 2027, 1, 4, "P", 1, 200}),
       "line 1: not a heading of burst candidates"},
      {"space in the program", EventListComment({"S", 2027, 1, 4, "P Q", 1, 200}),
       "line 1: not a heading of burst candidates"},
      {"unknown type", comment + columns + "2027-01-04T12:03:04.250Z,2027-01-04T12:03:05.500Z,"
                                           "2027-01-04T12:03:11.000Z,V,45.000,420.500,-38.20,9.1\n",
       "line 3: not an event row"},
      {"ninth field", comment + columns + row.substr(0, row.size() - 1) + ",1\n", "line 3: not an event row"},
      {"not a number", comment + columns + "2027-01-04T12:03:04.250Z,2027-01-04T12:03:05.500Z,"
                                           "2027-01-04T12:03:11.000Z,II,nan,420.500,-38.20,9.1\n",
       "line 3: not an event row"},
  };
  for (const Case& c : cases) {
    const EventListRead read = ParseEventList(c.text);
    EXPECT_FALSE(read.list) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
  }
}

TEST(EventList, ReadsOnlyPlainFiles) {
  const TempFolder temp;
  const std::filesystem::path& folder = temp.path();
  const std::filesystem::path file = folder / "S_20270104_events.txt";
  EventListWriter writer;
  std::ofstream(file) << writer.linesFor(Example(), Heading(8));
  // This has to come before the links are made: a hard link raises the link count of the file
  // itself to 2, and it would then be refused as well.
  ASSERT_TRUE(ReadEventList(file).list);
  std::filesystem::create_symlink(file, folder / "link.txt");
  std::filesystem::create_hard_link(file, folder / "hard.txt");
  // Opening a FIFO for reading normally waits for a writer, so a reader that opened it before
  // checking its kind could hang here.
  ASSERT_EQ(::mkfifo((folder / "fifo.txt").c_str(), 0600), 0);
  const std::pair<std::filesystem::path, const char*> refused[] = {
      {folder / "link.txt", "is a symbolic link, not a plain file"},
      {folder / "hard.txt", "has 2 links, not one"},
      {folder / "fifo.txt", "is a FIFO, not a plain file"},
      {folder, "is a folder, not a plain file"},
  };
  for (const auto& [path, why] : refused) EXPECT_EQ(ReadEventList(path).error, path.string() + ": " + why);
}

}  // namespace
