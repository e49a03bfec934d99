/*
 * Appends events through EventListFile to lists in a temporary folder and reads them back with
 * ReadEventList. An event goes to the list of its day, a later run continues the list it finds
 * there, and a name held by a symbolic link is passed over for another. The raw text is compared
 * where bytes already written must stay.
 */
#include "detector/event_list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "detector/utc_time.h"
#include "example_event.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

BurstEvent At(int year, int month, int day, int hour, BurstType type) {
  return ExampleEvent(EpochMsOfDate(year, month, day) + hour * 3600000LL, type);
}

// Station and date are left blank here, and the tests check that the list fills them in, with DEMO
// and the day of the event.
EventListHeading Heading(int masked) { return {"", 0, 0, 0, "FRQ00001.CFG", masked, 200}; }

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class EventListFileTest : public testing::Test {
 protected:
  // The closing slash matters, as the expected file names follow straight after this text.
  std::string datapath() const { return folder_.string() + "/"; }

  TempFolder temp_;
  // Initialised from temp_, so it has to be declared after it.
  const fs::path& folder_ = temp_.path();
};

TEST_F(EventListFileTest, AppendsRowByRowToTheListOfTheEventsDay) {
  EventListFile list(datapath(), "DEMO");
  EXPECT_TRUE(list.append(At(2027, 1, 4, 10, BurstType::III), Heading(8)).written);
  EXPECT_TRUE(list.append(At(2027, 1, 4, 11, BurstType::SINGLE), Heading(8)).written);
  // Hour 0 of the next day already belongs to a new file, with a heading of its own.
  const EventListFile::Appended next = list.append(At(2027, 1, 5, 0, BurstType::IV), Heading(9));
  EXPECT_EQ(next.fileName, datapath() + "DEMO_20270105_events.txt");
  EXPECT_EQ(next.problem, "");

  const EventListRead first = ReadEventList(folder_ / "DEMO_20270104_events.txt");
  ASSERT_TRUE(first.list) << first.error;
  EXPECT_EQ(first.list->headings.size(), 1u);
  ASSERT_EQ(first.list->events.size(), 2u);
  EXPECT_EQ(first.list->events[1].type, BurstType::SINGLE);
  EXPECT_EQ(first.list->headings[0].station, "DEMO");
  const EventListRead second = ReadEventList(folder_ / "DEMO_20270105_events.txt");
  ASSERT_TRUE(second.list) << second.error;
  EXPECT_EQ(second.list->headings[0].maskedChannels, 9);
  EXPECT_EQ(second.list->headings[0].day, 5);
}

TEST_F(EventListFileTest, ARestartOnTheSameDayContinuesTheList) {
  // A temporary object plays the earlier run: it is gone at the end of the statement, and its row
  // must be in the file by then.
  EventListFile(datapath(), "DEMO").append(At(2027, 1, 4, 10, BurstType::III), Heading(8));
  const std::string before = Read(folder_ / "DEMO_20270104_events.txt");
  EventListFile again(datapath(), "DEMO");
  again.append(At(2027, 1, 4, 12, BurstType::II), Heading(8));
  again.append(At(2027, 1, 4, 13, BurstType::II), Heading(10));
  const std::string after = Read(folder_ / "DEMO_20270104_events.txt");
  ASSERT_TRUE(after.starts_with(before));  // never rewritten
  const EventListRead read = ReadEventList(folder_ / "DEMO_20270104_events.txt");
  ASSERT_TRUE(read.list) << read.error << "\n" << after;
  EXPECT_EQ(read.list->events.size(), 3u);
  EXPECT_EQ(read.list->headings.size(), 2u);  // the second for the changed mask only
}

TEST_F(EventListFileTest, ANameHeldByALinkIsLeftAlone) {
  const fs::path elsewhere = folder_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep\n";
  fs::create_symlink(elsewhere, folder_ / "DEMO_20270104_events.txt");
  EventListFile list(datapath(), "DEMO");
  const EventListFile::Appended appended = list.append(At(2027, 1, 4, 10, BurstType::III), Heading(8));
  // The event is written all the same, under the name with -1, and the reason is handed back in
  // problem; the target of the link keeps its text.
  EXPECT_TRUE(appended.written);
  EXPECT_EQ(appended.fileName, datapath() + "DEMO_20270104_events-1.txt");
  EXPECT_NE(appended.problem.find("is a symbolic link"), std::string::npos) << appended.problem;
  EXPECT_EQ(Read(elsewhere), "keep\n");
  EXPECT_TRUE(ReadEventList(appended.fileName).list);
}

}  // namespace
