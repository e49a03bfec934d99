/*
 * Parses JSON by recursive descent over one text, with a single position that the reading methods
 * move along. `document` reads one value and accepts only blanks after it; `read` picks the kind
 * of value from its first character and hands arrays and objects to `array` and `object`, which
 * call `read` again for their contents. A failure at any depth passes up as false or nullopt and
 * ends the whole parse, so no half-built tree gets out. The accessors at the end look into the
 * finished tree without converting between kinds.
 */
#include "base/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>

// Reads one value at a time from the text, consuming what it matched.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> document() {
    std::optional<JsonValue> value = read(0);
    skipBlanks();
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  std::optional<JsonValue> read(std::size_t depth) {
    skipBlanks();
    if (pos_ >= text_.size()) return std::nullopt;
    JsonValue value;
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      // `depth` is the number of arrays and objects already open: the outermost is read at 0, the
      // 64th at 63, and a 65th fails here before recursing further.
      if (depth >= JsonValue::kMaxDepth) return std::nullopt;
      if (!(c == '{' ? object(value, depth + 1) : array(value, depth + 1))) return std::nullopt;
    } else if (c == '"') {
      std::string text;
      if (!string(text)) return std::nullopt;
      value.value_ = std::move(text);
    } else if (word("true")) {
      value.value_ = true;
    } else if (word("false")) {
      value.value_ = false;
    } else if (word("null")) {
      value.value_ = std::monostate();
    } else {
      // Whatever is left must be a number, so a stray character, such as the `]` after a trailing
      // comma, fails here.
      const std::optional<double> n = number();
      if (!n) return std::nullopt;
      value.value_ = *n;
    }
    return value;
  }

  bool object(JsonValue& value, std::size_t depth) {
    JsonValue::Members members;
    ++pos_;
    skipBlanks();
    if (take('}')) {
      value.value_ = std::move(members);
      return true;
    }
    // An empty object has already returned, so a name must follow the brace and each comma:
    // `{"a":1,}` fails in `string`.
    do {
      skipBlanks();
      std::string name;
      if (!string(name)) return false;
      skipBlanks();
      if (!take(':')) return false;
      std::optional<JsonValue> member = read(depth);
      if (!member) return false;
      members.emplace_back(std::move(name), std::move(*member));
      skipBlanks();
    } while (take(','));
    if (!take('}')) return false;
    value.value_ = std::move(members);
    return true;
  }

  bool array(JsonValue& value, std::size_t depth) {
    std::vector<JsonValue> items;
    ++pos_;
    skipBlanks();
    if (take(']')) {
      value.value_ = std::move(items);
      return true;
    }
    do {
      std::optional<JsonValue> item = read(depth);
      if (!item) return false;
      items.push_back(std::move(*item));
      skipBlanks();
    } while (take(','));
    if (!take(']')) return false;
    value.value_ = std::move(items);
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, finite.
  std::optional<double> number() {
    const std::size_t start = pos_;
    take('-');
    // A leading zero ends the integer part: in `01` the number stops after the 0, and the 1 left
    // over makes the caller fail.
    if (take('0')) {
    } else if (!digits()) {
      return std::nullopt;
    }
    if (take('.') && !digits()) return std::nullopt;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return std::nullopt;
    }
    double value = 0;
    // The syntax is checked above because from_chars alone would also take forms such as `1.` or
    // `inf`. A value out of range, such as 1e999, fails below.
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (error != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) return std::nullopt;
    return value;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be negative and
      // be refused as control characters.
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"': case '\\': case '/': out += escape; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<std::uint32_t> unit = hex4();
          if (!unit) return false;
          std::uint32_t code = *unit;
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const std::size_t back = pos_;
            pos_ += 2;
            const std::optional<std::uint32_t> low = hex4();
            if (!low) return false;
            if (*low >= 0xDC00 && *low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              pos_ = back;  // the next escape stands on its own
            }
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
          appendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::optional<std::uint32_t> hex4() {
    // The position never passes the end of the text, so this subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
    // from_chars stops at the first character that is no hex digit, so `12G4` ends early and is
    // refused.
    if (error != std::errc() || end != text_.data() + pos_ + 4) return std::nullopt;
    pos_ += 4;
    return value;
  }

  // The lead byte takes the top bits and each byte after it six more: U+00E9 becomes C3 A9.
  static void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Matches a prefix only: in `truex` the word is taken, and the x left over makes the caller
  // fail.
  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  // Moves on only when the character matches, so callers can try alternatives in turn, as `number`
  // does with e and E.
  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void skipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // A view of the caller's text, which must outlive the reader; the strings put into values are
  // copies.
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<JsonValue> JsonValue::Parse(std::string_view text) { return JsonReader(text).document(); }

std::optional<bool> JsonValue::boolean() const {
  if (const bool* value = std::get_if<bool>(&value_)) return *value;
  return std::nullopt;
}

std::optional<double> JsonValue::number() const {
  if (const double* value = std::get_if<double>(&value_)) return *value;
  return std::nullopt;
}

const std::string* JsonValue::string() const { return std::get_if<std::string>(&value_); }

const std::vector<JsonValue>& JsonValue::items() const {
  // One shared empty list, so the returned reference stays valid even when this value is no array.
  static const std::vector<JsonValue> kNone;
  const auto* items = std::get_if<std::vector<JsonValue>>(&value_);
  return items != nullptr ? *items : kNone;
}

const JsonValue* JsonValue::member(std::string_view name) const {
  const auto* members = std::get_if<Members>(&value_);
  if (members == nullptr) return nullptr;
  // Searches from the front, which makes the first of several equal names win. The pointer reaches
  // into this value and must not outlive it.
  for (const auto& [key, value] : *members) {
    if (key == name) return &value;
  }
  return nullptr;
}
