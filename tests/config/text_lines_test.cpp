/*
 * Each table case writes its bytes to a file in a fresh folder, reads them back through
 * TextLineReader and compares the lines and the cut flag with what the case expects. The cases
 * hold the rules on line ends, Ctrl-Z, NUL, the byte order mark and lines longer than the limit.
 * Two more tests give the reader random bytes and a null file.
 */
#include "config/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

using namespace std::string_literals;

// The last two fields have defaults, so a case names them only when it departs from LF or CR LF
// line ends or from stopping at a line that is too long.
struct LinesCase {
  const char* name;
  std::string bytes;
  std::size_t limit;
  std::vector<std::string> lines;
  bool cut;
  TextLineReader::LineEnds ends = TextLineReader::LineEnds::LfOrCrLf;
  TextLineReader::LongLines longLines = TextLineReader::LongLines::EndReading;

  friend void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }
};

class TextLineReaderTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLineReaderTest, SplitsTheFileIntoLines) {
  const LinesCase& c = GetParam();
  TempFolder folder;
  folder.write("file.txt", c.bytes);
  const FileHandle file = std::move(OpenForReading("file.txt").file);
  ASSERT_TRUE(file);

  TextLineReader reader(file.get(), c.limit, c.ends, c.longLines);
  // The lines are copied into strings, because a string_view owns no characters.
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);

  EXPECT_EQ(lines, c.lines);
  // The flag must still tell of an earlier cut: with Skip, 123456789 gives 12345, the uncut line
  // "next" follows, and the flag is true.
  EXPECT_EQ(reader.lineWasCut(), c.cut);
}

// The limit counts the text without its line end: with limit 5, 12345 CR LF fits, but in 12345 CR
// x the CR is text, a sixth character, and the line is cut. The literals are split after \x1a
// because the hex escape would take in the letter that follows; the s suffix keeps the bytes after
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLineReaderTest,
    ::testing::Values(
        LinesCase{"LineFeeds", "a\nbc\n", 5, {"a", "bc"}, false},
        LinesCase{"CrLfDroppedLoneCrKept", "a\r\nb\rc\n\r\n", 5, {"a", "b\rc", ""}, false},
        LinesCase{"CrAtTheEndStays", "a\r", 5, {"a\r"}, false},
        LinesCase{"LastLineWithoutLineEnd", "a\nb", 5, {"a", "b"}, false},
        LinesCase{"EmptyFileHasNoLine", "", 5, {}, false},
        LinesCase{"CtrlZEndsTheFile", "a\nb\x1a"
                                      "c\nd\n",
                  5, {"a", "b"}, false},
        LinesCase{"CtrlZAtALineStart", "a\n\x1a"
                                       "b\n",
                  5, {"a"}, false},
        LinesCase{"LineOfExactlyTheLimit", "12345\n12345\r\n6", 5, {"12345", "12345", "6"}, false},
        LinesCase{"LongerLineIsCutAndEndsTheReading", "ab\n123456\nnext\n", 5, {"ab", "12345"}, true},
        LinesCase{"CrAfterTheLimitNotBeforeLf", "12345\rx\nnext\n", 5, {"12345"}, true},
        LinesCase{"LineOfThousandsOfCharacters", std::string(5000, 'x') + "\nnext\n", 239,
                  {std::string(239, 'x')}, true},
        LinesCase{"NulEndsTheTextOfItsLine", "ab\0cd\nef\n"s, 5, {"ab", "ef"}, false},
        LinesCase{"ByteOrderMarkIsNoPartOfTheFirstLine", "\xEF\xBB\xBF[a]=1\n", 9, {"[a]=1"}, false},
        LinesCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", 9, {}, false},
        LinesCase{"HalfAMarkStays", "\xEF\xBBx\n", 9, {"\xEF\xBBx"}, false},
        LinesCase{"LoneCrEndsALineWhenAsked", "a\rb\r\nc\r\rd", 5, {"a", "b", "c", "", "d"}, false,
                  TextLineReader::LineEnds::Any},
        LinesCase{"CrAtTheLimitEndsTheLineWhenAsked", "12345\rx\r", 5, {"12345", "x"}, false,
                  TextLineReader::LineEnds::Any},
        LinesCase{"LongLineSkippedWhenAsked", "ab\n123456789\nnext\n", 5, {"ab", "12345", "next"}, true,
                  TextLineReader::LineEnds::LfOrCrLf, TextLineReader::LongLines::Skip},
        LinesCase{"LongCrLineSkippedWhenAsked", "1234567\rnext\r", 5, {"12345", "next"}, true,
                  TextLineReader::LineEnds::Any, TextLineReader::LongLines::Skip},
        LinesCase{"LongLastLineSkippedWhenAsked", "ab\n1234567", 5, {"ab", "12345"}, true,
                  TextLineReader::LineEnds::LfOrCrLf, TextLineReader::LongLines::Skip}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLineReader, BinaryGarbageNeverGrowsALineBeyondTheLimit) {
  std::mt19937 random(7);
  std::string garbage(1 << 16, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  std::replace(garbage.begin(), garbage.end(), '\x1a', 'z');  // read it all, up to a cut line
  TempFolder folder;
  folder.write("garbage.bin", garbage);
  const FileHandle file = std::move(OpenForReading("garbage.bin").file);

  TextLineReader reader(file.get(), 79);
  std::string_view line;
  std::size_t lines = 0;
  while (reader.next(line)) {
    EXPECT_LE(line.size(), 79u);
    ++lines;
  }
  // Without this count a reader that returned nothing at all would pass, as the loop would check
  // no line.
  EXPECT_GT(lines, 1u);
}

TEST(TextLineReader, MissingFileHasNoLine) {
  // A null file must be accepted and give the end on the first call.
  TextLineReader reader(nullptr, 79);
  std::string_view line;
  EXPECT_FALSE(reader.next(line));
}

}  // namespace
