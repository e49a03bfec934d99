// What the receiver says, as the host log takes it, through acquisition on
// its own with a manual clock: bytes outside printable ASCII escaped, long
// lines cut, and a line said again within a minute logged once, with its
// count when the minute ends.
#include "acquisition/receiver_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lone_acquisition.h"

namespace {

TEST(EscapedReceiverLine, EscapesWhatIsNotPrintableAndCutsLongLines) {
  struct Case {
    std::string line;
    std::string shown;
  };
  const std::string longLine = "$CRX:" + std::string(795, 'x');
  const Case cases[] = {
      {"$CRX:Frequency program ok", "$CRX:Frequency program ok"},
      {"$CRX:a\x1b[2Jb\x7f", "$CRX:a\\x1b[2Jb\\x7f"},
      {"$CRX:\xff\xfe\x80 \\", "$CRX:\\xff\\xfe\\x80 \\\\"},
      {"$\t\n", "$\\x09\\x0a"},
      {longLine, longLine.substr(0, ReceiverLines::kShownCharacters) + "… (800 bytes)"},
      // An escape is never cut in two.
      {"$" + std::string(200, '\x01'), "$" + [] {
         std::string escapes;
         for (int i = 0; i < 39; ++i) escapes += "\\x01";
         return escapes;
       }() + "… (201 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedReceiverLine(c.line), c.shown) << c.shown;
}

class ReceiverLinesInTheLog : public ::testing::Test, protected LoneAcquisition {
 protected:
  void after(int seconds) {
    clock.advanceMilliseconds(seconds * 1000);
    readClock();
    acquisition.WatchReceiverLine();
  }
};

// A garbage burst: 803 end-of-transmission bytes, said once and counted; a
// burst that goes on is said once a minute.
TEST_F(ReceiverLinesInTheLog, ARepeatedLineIsSaidOnceWithItsCountAtMostOnceAMinute) {
  receive(std::string(803, '&'));
  EXPECT_EQ(hostMessages(), std::vector<std::string>{"$HST:EOT (&) detected"}) << "the repeats are counted";
  after(59);
  EXPECT_EQ(hostMessages().size(), 1u) << "less than a minute";
  after(1);
  EXPECT_EQ(hostMessages().back(), "$HST:EOT (&) detected … repeated 802 times");
  receive("&");
  after(60);
  EXPECT_EQ(hostMessages().back(), "$HST:EOT (&) detected … repeated 1 times") << "the next minute's";
  after(60);
  receive("&");
  EXPECT_EQ(hostMessages().back(), "$HST:EOT (&) detected") << "a minute without it: it is new again";
}

// Lines with others between them: each is said the first time the minute
// sees it, and its repeats when the minute ends, in the order first said.
TEST_F(ReceiverLinesInTheLog, RepeatsAreCountedWithOtherLinesBetweenAndSaidWhenTheMinuteEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> received;  // one a second
    std::vector<std::string> said;      // in the minute's first 59 s
    std::vector<std::string> minuteEnd;  // said then
  };
  const std::string junk = "$\\x93\\x01garbage\\x1b";
  const Case cases[] = {
      {"end of transmission between junk",
       {"&", "$\x93\x01garbage\x1b\r\n", "&", "$\x93\x01garbage\x1b\r\n", "&", "$CRX:U2(+12V)=12.1V\r\n", "&"},
       {"$HST:EOT (&) detected", junk, "$CRX:U2(+12V)=12.1V"},
       {"$HST:EOT (&) detected … repeated 3 times", junk + " … repeated 1 times"}},
      {"no line twice", {"$CRX:a\r\n", "$CRX:b\r\n"}, {"$CRX:a", "$CRX:b"}, {}},
      {"a cut line counted as its shown form",
       {"$" + std::string(300, 'x') + "\r\n", "$CRX:a\r\n", "$" + std::string(300, 'x') + "\r\n"},
       {"$" + std::string(ReceiverLines::kShownCharacters - 1, 'x') + "… (301 bytes)", "$CRX:a"},
       {"$" + std::string(ReceiverLines::kShownCharacters - 1, 'x') + "… (301 bytes) … repeated 1 times"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.memo.clear();
    for (const std::string& line : c.received) {
      receive(line);
      after(1);
    }
    EXPECT_EQ(hostMessages(), c.said);
    after(60);
    std::vector<std::string> whole = c.said;
    whole.insert(whole.end(), c.minuteEnd.begin(), c.minuteEnd.end());
    EXPECT_EQ(hostMessages(), whole);
    after(120);  // the minute's lines forgotten before the next case
    EXPECT_EQ(hostMessages(), whole) << "nothing more to say";
  }
}

// More distinct lines in a minute than the table holds: the rest are one
// count, and the table's lines are still counted.
TEST_F(ReceiverLinesInTheLog, LinesBeyondTheMinutesTableAreCountedTogether) {
  const int beyond = 5;
  for (std::size_t i = 0; i < ReceiverLines::kLinesAMinute + beyond; ++i) receive("$junk" + std::to_string(i) + "\r\n");
  receive("$junk0\r\n");
  const std::vector<std::string> said = hostMessages();
  ASSERT_EQ(said.size(), ReceiverLines::kLinesAMinute);
  EXPECT_EQ(said.back(), "$junk" + std::to_string(ReceiverLines::kLinesAMinute - 1));
  after(60);
  const std::vector<std::string> whole = hostMessages();
  const std::vector<std::string> minuteEnd(whole.begin() + static_cast<std::ptrdiff_t>(said.size()), whole.end());
  EXPECT_EQ(minuteEnd, (std::vector<std::string>{"$junk0 … repeated 1 times",
                                                 "… and 5 other receiver lines in the last minute"}));
  receive("$junk40\r\n");
  EXPECT_EQ(hostMessages().back(), "$junk40") << "the next minute has room again";
}

// The station closes within the minute: its counts are said then, not lost.
TEST_F(ReceiverLinesInTheLog, TheCountsSoFarAreSaidWhenTheStationCloses) {
  receive("&$CRX:a\r\n&");
  for (int i = 0; i < 40; ++i) receive("$junk" + std::to_string(i) + "\r\n");
  after(30);
  acquisition.SayReceiverLineCounts();
  const std::vector<std::string> said = hostMessages();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(said.end() - 2, said.end()),
            (std::vector<std::string>{"$HST:EOT (&) detected … repeated 1 times",
                                      "… and 10 other receiver lines in the last minute"}));
  after(60);
  EXPECT_EQ(hostMessages(), said) << "said once";
}

}  // namespace
