// The station file's reading, on its own: a temporary working folder holds
// "mervane.cfg", and the alerts are collected as they are said.
#include "config/station_file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

// Fixture that gives each test its own folder, operating state, alert list and reader. A test
// calls makeReader() first, writes the file, then calls read(), which goes through the reader it
// made.
class StationFileReaderTest : public ::testing::Test {
 protected:
  // The alert callback appends to alerts_ and copies the text into a string. A second call would
  // destroy the previous reader, so a reference returned earlier must not be used after it.
  // Without an argument the reader gets an empty applyPriority.
  StationFileReader& makeReader(StationFileReader::ApplyPriority applyPriority = {}) {
    reader_ = std::make_unique<StationFileReader>(
        operating_, [this](LogLevel level, std::string_view text) { alerts_.push_back({level, std::string(text)}); },
        std::move(applyPriority));
    return *reader_;
  }
  void read(bool atStartup) { reader_->read(atStartup, autostart_); }
  // Gives every alert since the fixture was built, since nothing clears the list between reads. An
  // alert at any level other than warning fails the test here.
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> texts;
    for (const auto& [level, text] : alerts_) {
      EXPECT_EQ(level, LogLevel::kWarning) << text;
      texts.push_back(text);
    }
    return texts;
  }

  TempFolder folder_;
  // Declared before reader_, as alerts_ is, so that both outlive the reader, which is destroyed
  // first.
  OperatingState operating_;
  std::int32_t autostart_ = 0;
  std::vector<std::pair<LogLevel, std::string>> alerts_;
  std::unique_ptr<StationFileReader> reader_;
};

// 302 characters before the line feed, well over the 239 that the alert below names. Being a
// comment does not exempt a line from the limit.
const std::string kOverLong = "; " + std::string(300, 'c') + "\n";  // a comment line
const std::string kCutMessage =
    "$HST:mervane.cfg line 1 is longer than 239 characters: the rest of the file was not read";
// The kept value 100 is what a reader holds that has not yet taken a valid [agclevel].
const std::string kGainFinding =
    "$HST:mervane.cfg line 1: [agclevel]=999 is outside 0 to 255: the station keeps [agclevel]=100";

// The file as it is at each read, and the alerts that read adds.
struct FindingsCase {
  const char* name;
  std::vector<std::pair<std::string, std::vector<std::string>>> reads;

  friend void PrintTo(const FindingsCase& c, std::ostream* out) { *out << c.name; }
};

class StationFileFindings : public StationFileReaderTest, public ::testing::WithParamInterface<FindingsCase> {};

// One reader makes all the reads, because it has to remember what it said before. The whole alert
// list is compared after each read, so a repeated finding shows up as an extra entry. In the first
// case the list holds 1, 1, 2 and 2 alerts after the four reads.
TEST_P(StationFileFindings, AreSaidOncePerContentOfTheFile) {
  makeReader();
  bool atStartup = true;
  std::vector<std::string> expected;
  for (const auto& [file, added] : GetParam().reads) {
    folder_.write("mervane.cfg", file);
    read(atStartup);
    // Only the first read of a case counts as start-up; the later ones run as re-reads.
    atStartup = false;
    expected.insert(expected.end(), added.begin(), added.end());
    // Only the first 40 characters go into the failure message, which keeps the over-long line
    // short.
    EXPECT_EQ(alertTexts(), expected) << "after reading:\n" << file.substr(0, 40);
  }
}

// In the first case adding [height]=400 brings the gain finding back although its own line is the
// same: the content of the whole file counts, not the single finding. In the second case the third
// read has no long line and says nothing, and the line's return is then said anew.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationFileFindings,
    ::testing::Values(
        FindingsCase{"AFindingAgainOnlyAfterAChange",
                     {{"[agclevel]=999\n", {kGainFinding}},
                      {"[agclevel]=999\n", {}},
                      {"[agclevel]=999\n[height]=400\n", {kGainFinding}},
                      {"[agclevel]=999\n[height]=400\n", {}}}},
        FindingsCase{"AnOverLongLineOnceWhileItStaysAndAgainAfterItWasMended",
                     {{kOverLong + "[fitsenable]=1\n", {kCutMessage}},
                      {kOverLong + "[fitsenable]=1\n", {}},
                      {"[fitsenable]=1\n", {}},
                      {kOverLong, {kCutMessage}}}},
        FindingsCase{"AFileWithoutFindingsSaysNothing", {{"[agclevel]=90\n", {}}, {"[agclevel]=91\n", {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second read, without the long line, shows that the key itself is good, so the 0 before it
// comes from the reading having ended early.
TEST_F(StationFileReaderTest, NothingAfterAnOverLongLineIsTaken) {
  StationFileReader& reader = makeReader();
  folder_.write("mervane.cfg", kOverLong + "[fitsenable]=1\n");
  read(true);
  EXPECT_EQ(reader.settings().fitsenable, 0u);
  folder_.write("mervane.cfg", "[fitsenable]=1\n");
  read(false);
  EXPECT_EQ(reader.settings().fitsenable, 1u);
}

TEST_F(StationFileReaderTest, EachReadReplacesTheSnapshotAsAWhole) {
  StationFileReader& reader = makeReader();
  folder_.write("mervane.cfg", "[agclevel]=90\n");
  read(true);
  // Must be taken between the two reads: it holds the set with 90 while the reader goes on to one
  // with 120.
  const auto held = reader.snapshot().share();
  folder_.write("mervane.cfg", "[agclevel]=120\n");
  read(false);
  EXPECT_EQ(held->agclevel, 90u) << "a set once handed out does not change";
  EXPECT_EQ(reader.settings().agclevel, 120u);
}

// What the file says of the operating values, at start-up and later, over
// values the last writer set.
struct OperatingCase {
  // The fields from mode on are the values expected after the read, whether taken from the file or
  // kept.
  const char* name;
  std::string file;
  bool atStartup;
  char mode;
  unsigned focusCode;
  const char* program;
  std::int32_t autostart;

  friend void PrintTo(const OperatingCase& c, std::ostream* out) { *out << c.name; }
};

class StationFileOperatingValues : public StationFileReaderTest,
                                   public ::testing::WithParamInterface<OperatingCase> {};

// The state is set before the read, with values that all differ from those in kAllOperating, so a
// taken value can be told from a kept one. The last check also covers files without [mmode]: the
// snapshot then shows the '2' from the operating state.
TEST_P(StationFileOperatingValues, GoToTheOperatingStateOrStayAsTheLastWriterSetThem) {
  const OperatingCase& c = GetParam();
  operating_.setMode('2');
  operating_.setFocusCode(7);
  operating_.setProgram({std::string_view("FRQ00001.CFG"), {}});
  autostart_ = 1;
  StationFileReader& reader = makeReader();
  folder_.write("mervane.cfg", c.file);
  read(c.atStartup);
  EXPECT_EQ(operating_.mode(), c.mode);
  EXPECT_EQ(operating_.focusCode(), c.focusCode);
  EXPECT_EQ(operating_.program().name, c.program);
  EXPECT_EQ(autostart_, c.autostart);
  EXPECT_EQ(reader.settings().mmode, c.mode) << "the snapshot holds what was handed on";
}

const std::string kAllOperating = "[mmode]=3\n[focuscode]=59\n[frqfile]=FRQ00002.CFG\n[autostart]=0\n";

// At a later read the same file changes the mode to '3' and autostart to 0, while focus code 7 and
// FRQ00001.CFG stay. An autostart of "x" leaves the 1 in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationFileOperatingValues,
    ::testing::Values(OperatingCase{"StartUpTakesThemAll", kAllOperating, true, '3', 59, "FRQ00002.CFG", 0},
                      OperatingCase{"LaterReadsTakeTheModeAndAutostartOnly", kAllOperating, false, '3', 7, "FRQ00001.CFG",
                                    0},
                      OperatingCase{"AbsentKeysKeepThem", "[agclevel]=90\n", true, '2', 7, "FRQ00001.CFG", 1},
                      OperatingCase{"AValueThatDoesNotReadKeepsIt", "[autostart]=x\n", false, '2', 7, "FRQ00001.CFG", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader counts the calls itself, so each pass must ask exactly once. Passes 0 to 60 take in
// both ends of three full intervals.
TEST_F(StationFileReaderTest, ReadsAgainOnTheFirstPassAndEveryTwentiethAfter) {
  StationFileReader& reader = makeReader();
  std::vector<int> due;
  for (int pass = 0; pass < 61; ++pass) {
    if (reader.periodicReadDue()) due.push_back(pass);
  }
  EXPECT_EQ(due, (std::vector<int>{0, 20, 40, 60}));
}

// A priority the file names, how the system takes it, and what is said once the log is open.
struct PriorityCase {
  // An empty applied list means that the callback must not be called at all; an empty report means
  // that there is nothing to say.
  const char* name;
  std::string file;
  bool atStartup;
  std::vector<unsigned> applied;
  std::string report;

  friend void PrintTo(const PriorityCase& c, std::ostream* out) { *out << c.name; }
};

class StationFilePriority : public StationFileReaderTest, public ::testing::WithParamInterface<PriorityCase> {};

// The callback stands in for the system: it refuses class 3 with a reason and takes any other by
// returning an empty string. Taking the report also clears it, so the second call must give an
// empty one.
TEST_P(StationFilePriority, IsAppliedAtStartUpAndARefusalIsSaidOnce) {
  const PriorityCase& c = GetParam();
  // The callback holds this list by reference and the fixture's reader outlives it, so no read may
  // come after the test body.
  std::vector<unsigned> applied;
  StationFileReader& reader = makeReader([&](unsigned priority) {
    applied.push_back(priority);
    return priority == 3 ? std::string("Permission denied") : std::string();
  });
  folder_.write("mervane.cfg", c.file);
  read(c.atStartup);
  EXPECT_EQ(applied, c.applied);
  EXPECT_EQ(reader.takePriorityReport(), c.report);
  EXPECT_EQ(reader.takePriorityReport(), "") << "said once";
}

// The last case names class 3, which would be refused if tried, so its empty list and report both
// show that a later read leaves the priority alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationFilePriority,
    ::testing::Values(PriorityCase{"Taken", "[priority]=2\n", true, {2}, ""},
                      PriorityCase{"Refused", "[priority]=3\n", true, {3}, "$HST:Priority class 3 refused: Permission denied"},
                      PriorityCase{"NoneNamed", "[agclevel]=90\n", true, {}, ""},
                      PriorityCase{"NotAtALaterRead", "[priority]=3\n", false, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
