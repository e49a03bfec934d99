#include "config/line_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// One conversion applied to a text: the value it gives (nothing = no match)
// and how many characters it consumed.
struct ConversionCase {
  char conversion;  // 'u', '2' (%2u), 'w', 'i' or 'f'
  const char* text;
  std::optional<double> value;
  std::size_t consumed;

  friend void PrintTo(const ConversionCase& c, std::ostream* out) { *out << '%' << c.conversion << " \"" << c.text << '"'; }
};

std::optional<double> Convert(LineScanner& scan, char conversion) {
  switch (conversion) {
    case 'u':
      if (const auto v = scan.unsignedNumber()) return static_cast<double>(*v);
      return std::nullopt;
    case '2':
      if (const auto v = scan.unsignedNumber(2)) return static_cast<double>(*v);
      return std::nullopt;
    case 'w':
      if (const auto v = scan.wrappedNumber()) return static_cast<double>(*v);
      return std::nullopt;
    case 'i':
      if (const auto v = scan.integer()) return static_cast<double>(*v);
      return std::nullopt;
    default:
      if (const auto v = scan.real()) return static_cast<double>(*v);
      return std::nullopt;
  }
}

class NumberConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(NumberConversionTest, TakesOnlyWhatFitsTheField) {
  const ConversionCase& c = GetParam();
  LineScanner scan(c.text);
  const auto value = Convert(scan, c.conversion);
  ASSERT_EQ(value.has_value(), c.value.has_value()) << c.conversion << " on \"" << c.text << "\"";
  if (c.value) {
    EXPECT_EQ(*value, *c.value) << c.conversion << " on \"" << c.text << "\"";
  }
  EXPECT_EQ(scan.position(), c.consumed) << c.conversion << " on \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberConversionTest,
    ::testing::Values(
        // unsigned: blanks and '+' accepted, a sign '-' or a value beyond 32 bits is no number
        ConversionCase{'u', "120", 120, 3}, ConversionCase{'u', " \t+7x", 7, 4},
        ConversionCase{'u', "4294967295", 4294967295.0, 10}, ConversionCase{'u', "4294967296", std::nullopt, 0},
        ConversionCase{'u', "-1", std::nullopt, 0}, ConversionCase{'u', "abc", std::nullopt, 0},
        ConversionCase{'u', "", std::nullopt, 0},
        // two characters at most after the blanks, a '+' counted: time fields
        ConversionCase{'2', "123", 12, 2}, ConversionCase{'2', " 7:", 7, 2}, ConversionCase{'2', "+12", 1, 2},
        ConversionCase{'2', "-1", std::nullopt, 0}, ConversionCase{'2', ":00", std::nullopt, 0},
        // wrapped unsigned, for signed settings: modulo 2^32, as scanf reads it
        ConversionCase{'w', "-1", 4294967295.0, 2}, ConversionCase{'w', "4294967296", 0, 10},
        ConversionCase{'w', "99999999999999999999999", 4294967295.0, 23}, ConversionCase{'w', "-", std::nullopt, 0},
        // integer: decimal, 0x hexadecimal, leading-0 octal; the low 32 bits
        ConversionCase{'i', "0x1F,", 31, 4}, ConversionCase{'i', "017", 15, 3}, ConversionCase{'i', "-5", -5, 2},
        ConversionCase{'i', "08", 0, 1}, ConversionCase{'i', "0x", 0, 1},
        ConversionCase{'i', "-2147483648", -2147483648.0, 11}, ConversionCase{'i', "2147483648", -2147483648.0, 10},
        ConversionCase{'i', "0xFFFFFFFF", -1, 10}, ConversionCase{'i', "99999999999", 1215752191, 11},
        // real: single precision, decimal notation only, finite
        ConversionCase{'f', "7.6", 7.6f, 3}, ConversionCase{'f', " 1e3,", 1000, 4},
        ConversionCase{'f', "-.5", -0.5, 3}, ConversionCase{'f', "+2.", 2, 3}, ConversionCase{'f', "1e", 1, 1},
        ConversionCase{'f', "1e+x", 1, 1}, ConversionCase{'f', ".", std::nullopt, 0},
        ConversionCase{'f', "inf", std::nullopt, 0}, ConversionCase{'f', "nan", std::nullopt, 0},
        ConversionCase{'f', "1e39", std::nullopt, 0}, ConversionCase{'f', "-1e-50", 0, 6},
        ConversionCase{'f', "0x10", 0, 1}));

TEST(LineScanner, CharacterConversionsDoNotSkipBlanks) {
  LineScanner scan(" ab");
  EXPECT_EQ(scan.character(), ' ');
  EXPECT_EQ(scan.characters(12), "ab");  // fewer than asked: what is left
  EXPECT_EQ(scan.characters(12), std::nullopt);
  EXPECT_EQ(scan.character(), std::nullopt);
}

TEST(LineScanner, WordSkipsBlanksAndEndsAtWhiteSpace) {
  LineScanner scan("  Sun\tRadio");
  EXPECT_EQ(scan.word(), "Sun");
  EXPECT_EQ(scan.word(), "Radio");
  EXPECT_EQ(scan.word(), std::nullopt);
}

}  // namespace
