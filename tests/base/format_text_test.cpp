/*
 * Checks how the UTF-8 sequence at the front of a text is measured: 2, 3 or 4 for a well-formed
 * multi-byte sequence and 0 for anything else, plain ASCII included.
 */
#include "base/format_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SequenceCase {
  const char* name;
  std::string bytes;
  std::size_t length;  // 0: not a well-formed multi-byte sequence
};

class Utf8Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8Sequence, IsMeasuredOnlyWhenWellFormed) {
  EXPECT_EQ(Utf8SequenceLength(GetParam().bytes), GetParam().length);
}

// TwoBytes carries a trailing z, so the result is the length of the sequence and not of the text.
// ED A0 80 would encode the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last
// code point.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Sequence,
    ::testing::Values(SequenceCase{"Ascii", "a", 0}, SequenceCase{"TwoBytes", "\xC3\xA9z", 2},
                      SequenceCase{"ThreeBytes", "\xE2\x82\xAC", 3}, SequenceCase{"FourBytes", "\xF0\x9F\x98\x80", 4},
                      SequenceCase{"Overlong", "\xC0\x80", 0}, SequenceCase{"OverlongThree", "\xE0\x80\x80", 0},
                      SequenceCase{"Surrogate", "\xED\xA0\x80", 0}, SequenceCase{"PastTheLast", "\xF4\x90\x80\x80", 0},
                      SequenceCase{"Cut", "\xE2\x82", 0}, SequenceCase{"LoneContinuation", "\x80", 0},
                      SequenceCase{"BadContinuation", "\xE2\x28\xA1", 0}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

}  // namespace
