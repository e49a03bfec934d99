// What the receiver says, as the host log takes it, through acquisition on
// its own with a manual clock: bytes outside printable ASCII escaped, long
// lines cut, and a line said again and again logged once with its count,
// once a minute at most.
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

// A garbage burst: 803 end-of-transmission bytes and a line of raw binary
// that comes again and again, then another line.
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
  window.memo.clear();

  for (int i = 0; i < 5; ++i) receive("$\x93\x01garbage\x1b\r\n");
  receive("$CRX:U2(+12V)=12.1V\r\n");
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$\\x93\\x01garbage\\x1b",
                                                      "$\\x93\\x01garbage\\x1b … repeated 4 times",
                                                      "$CRX:U2(+12V)=12.1V"}))
      << "another line says the count at once";
  after(120);
  EXPECT_EQ(hostMessages().size(), 3u) << "no repeats, nothing more to say";
}

}  // namespace
