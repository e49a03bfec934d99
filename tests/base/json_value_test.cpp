// The JSON reader on documents from outside: what it takes, what it refuses.
#include "base/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `text`, and the string found at member "s" of the object it holds, or
// nothing when the reader must refuse the document.
struct DocumentCase {
  const char* name;
  std::string text;
  std::optional<std::string> s;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the bytes of the struct.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

class JsonDocuments : public ::testing::TestWithParam<DocumentCase> {};

// A refusal gives no value at all, even when the fault lies after a complete member "s", as in
// TrailingComma.
TEST_P(JsonDocuments, AreTakenOrRefusedWhole) {
  const DocumentCase& c = GetParam();
  const std::optional<JsonValue> value = JsonValue::Parse(c.text);
  // Once this holds, both optionals are filled or both are empty, so c.s can be dereferenced after
  // the early return.
  ASSERT_EQ(value.has_value(), c.s.has_value()) << c.text;
  if (!value) return;
  const JsonValue* s = value->member("s");
  // Both pointers are asserted and not merely expected, because the comparison below dereferences
  // them.
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->string(), nullptr);
  EXPECT_EQ(*s->string(), *c.s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonDocuments,
    ::testing::Values(
        DocumentCase{"Plain", R"( {"s":"a","n":[1,-2.5e3,true,false,null,{}]} )", "a"},
        DocumentCase{"EscapesDecoded", R"({"s":"\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00"})",
                     "\"\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80"},
        DocumentCase{"LoneSurrogateReplaced", R"({"s":"\ud800x\udc00"})", "\xef\xbf\xbdx\xef\xbf\xbd"},
        DocumentCase{"FirstOfTwoNamesCounts", R"({"s":"first","s":"second"})", "first"},
        DocumentCase{"TrailingComma", R"({"s":"a",})", std::nullopt},
        DocumentCase{"TextAfterTheValue", R"({"s":"a"} x)", std::nullopt},
        DocumentCase{"UnclosedString", R"({"s":"a)", std::nullopt},
        DocumentCase{"RawControlCharacter", "{\"s\":\"a\x1b\"}", std::nullopt},
        DocumentCase{"UnknownEscape", R"({"s":"\x"})", std::nullopt},
        DocumentCase{"ShortUnicodeEscape", R"({"s":"\u00"})", std::nullopt},
        DocumentCase{"NumberTooLarge", R"({"s":"a","n":1e400})", std::nullopt},
        DocumentCase{"LeadingZero", R"({"s":"a","n":01})", std::nullopt},
        DocumentCase{"BareWord", R"({"s":"a","n":nan})", std::nullopt},
        DocumentCase{"Empty", "", std::nullopt},
        DocumentCase{"NestedAsDeepAsAllowed",
                     R"({"s":"a","n":)" + std::string(JsonValue::kMaxDepth - 1, '[') +
                         std::string(JsonValue::kMaxDepth - 1, ']') + "}",
                     "a"},
        DocumentCase{"NestedTooDeep",
                     R"({"s":"a","n":)" + std::string(JsonValue::kMaxDepth, '[') +
                         std::string(JsonValue::kMaxDepth, ']') + "}",
                     std::nullopt},
        DocumentCase{"DeepBeyondTheStack", std::string(1000000, '['), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking a value for a kind it does not have is no error: numbers and booleans answer nullopt,
// strings and members a null pointer, and items() an empty list.
TEST(JsonValue, AnswersOnlyWhatAValueIs) {
  const std::optional<JsonValue> value = JsonValue::Parse(R"({"n":2,"b":true,"a":[1,2],"z":null})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->member("n")->number(), std::optional<double>(2));
  EXPECT_EQ(value->member("n")->boolean(), std::nullopt);
  EXPECT_EQ(value->member("n")->string(), nullptr);
  EXPECT_EQ(value->member("b")->boolean(), std::optional<bool>(true));
  EXPECT_EQ(value->member("a")->items().size(), 2u);
  EXPECT_TRUE(value->member("n")->items().empty());
  EXPECT_TRUE(value->member("z")->isNull());
  EXPECT_EQ(value->member("missing"), nullptr);
  // A lookup in an array gives the same null as a missing name, so a caller must test the pointer
  // before going on.
  EXPECT_EQ(value->member("a")->member("n"), nullptr);
}

}  // namespace
