#pragma once
// A JSON document read from outside (another program's answer), as a tree
// of values to look things up in.
//
// The reader is strict (RFC 8259: no comments, no trailing commas, nothing
// after the value) and bounded: it nests at most kMaxDepth arrays and
// objects, so a hostile document cannot exhaust the stack, and it never
// holds more than the text it was given. Strings come out as UTF-8: escapes
// are decoded, a lone surrogate becomes U+FFFD. Of an object's members with
// the same name the first counts. A value once read is plain data: any
// thread may read it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class JsonValue {
 public:
  static constexpr std::size_t kMaxDepth = 64;

  // The document `text`, or nothing when it is not one well-formed JSON value.
  static std::optional<JsonValue> Parse(std::string_view text);

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  std::optional<bool> boolean() const;
  std::optional<double> number() const;
  const std::string* string() const;  // nullptr when no string
  // The items of an array; empty for anything else.
  const std::vector<JsonValue>& items() const;
  // The member `name` of an object; nullptr when absent or no object.
  const JsonValue* member(std::string_view name) const;

 private:
  friend class JsonReader;
  using Members = std::vector<std::pair<std::string, JsonValue>>;
  std::variant<std::monostate, bool, double, std::string, std::vector<JsonValue>, Members> value_;
};
