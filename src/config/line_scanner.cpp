/*
 * Reads fields from a line by moving one position forward through a text view. Number methods
 * remember where they began, skip blanks, take sign and digits, and go back to the beginning on a
 * mismatch, so a caller can try another conversion at the same place. Looking past the end yields
 * a zero character, which is neither digit nor sign, so the digit loops stop there without a
 * length test.
 */
#include "config/line_scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 99 lies above every base used here, so a comparison with the base also rejects characters that
// are no digits.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

// Plain range tests keep the result independent of the locale and leave bytes above 127 alone.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

void LineScanner::skipWhiteSpace() {
  while (!atEnd() && IsWhiteSpace(text_[pos_])) ++pos_;
}

bool LineScanner::literal(std::string_view literal) {
  // Near the end substr returns fewer characters, which then compare unequal.
  if (text_.substr(pos_, literal.size()) != literal) return false;
  pos_ += literal.size();
  return true;
}

// The result is a view into the scanned text and is valid only as long as that text.
std::optional<std::string_view> LineScanner::word() {
  const std::size_t start = pos_;
  skipWhiteSpace();
  const std::size_t begin = pos_;
  while (!atEnd() && !IsWhiteSpace(text_[pos_])) ++pos_;
  if (pos_ == begin) {
    pos_ = start;
    return std::nullopt;
  }
  return text_.substr(begin, pos_ - begin);
}

std::optional<std::uint32_t> LineScanner::unsignedNumber() {
  const std::size_t start = pos_;
  skipWhiteSpace();
  if (peek() == '+') ++pos_;
  std::uint64_t value = 0;
  const std::size_t digits = pos_;
  while (IsDigit(peek())) {
    value = value * 10 + static_cast<std::uint64_t>(peek() - '0');
    // Testing after each digit stops long before 64 bits could overflow: 4294967296 breaks at its
    // last digit and is refused below.
    if (value > std::numeric_limits<std::uint32_t>::max()) break;
    ++pos_;
  }
  if (pos_ == digits || value > std::numeric_limits<std::uint32_t>::max()) {
    pos_ = start;
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> LineScanner::unsignedNumber(std::size_t width) {
  const std::size_t start = pos_;
  skipWhiteSpace();
  // The width counts from the first character after the blanks: width 4 on "+12345" gives 123 and
  // leaves "45".
  const std::size_t end = std::min(text_.size(), pos_ + width);
  if (pos_ < end && peek() == '+') ++pos_;
  std::uint32_t value = 0;
  const std::size_t digits = pos_;
  for (; pos_ < end && IsDigit(peek()); ++pos_) value = value * 10 + static_cast<std::uint32_t>(peek() - '0');
  if (pos_ == digits) {
    pos_ = start;
    return std::nullopt;
  }
  return value;
}

// False means '+' or no sign at all; a sign without digits is given back by the caller.
bool LineScanner::takeSign() {
  if (peek() != '+' && peek() != '-') return false;
  return text_[pos_++] == '-';
}

std::optional<std::uint64_t> LineScanner::digits(int base, std::uint64_t limit) {
  const std::size_t first = pos_;
  std::uint64_t value = 0;
  for (; DigitValue(peek()) < base; ++pos_) {
    const auto digit = static_cast<std::uint64_t>(DigitValue(peek()));
    // The test comes before the multiplication, so nothing overflows. Once at the limit the value
    // stays there, while the remaining digits are still consumed.
    value = value > (limit - digit) / static_cast<std::uint64_t>(base) ? limit : value * base + digit;
  }
  if (pos_ == first) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> LineScanner::wrappedNumber() {
  const std::size_t start = pos_;
  skipWhiteSpace();
  const bool negative = takeSign();
  const auto value = digits(10, std::numeric_limits<std::uint64_t>::max());
  if (!value) {
    pos_ = start;
    return std::nullopt;
  }
  // Unsigned negation wraps, and the cast keeps the low 32 bits: "-1" gives 4294967295,
  // "4294967297" gives 1.
  return static_cast<std::uint32_t>(negative ? 0 - *value : *value);
}

std::optional<std::int32_t> LineScanner::integer() {
  const std::size_t start = pos_;
  skipWhiteSpace();
  const bool negative = takeSign();
  int base = 10;
  if (peek() == '0') {
    base = 8;
    // Without a hexadecimal digit after the x, only the 0 is read and the x stays for the next
    // field. Likewise "08" gives 0 and leaves the 8.
    if ((peek(1) == 'x' || peek(1) == 'X') && DigitValue(peek(2)) < 16) {
      base = 16;
      pos_ += 2;
    }
  }
  // The value saturates at the 64-bit limit of its sign, then its low 32
  // bits are the result.
  const auto value = digits(base, negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1);
  if (!value) {
    pos_ = start;
    return std::nullopt;
  }
  // After saturation, 9999999999999999999 gives -1 and its negative gives 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? 0 - *value : *value));
}

// Finds the extent of the number by hand first, so from_chars never sees "inf" or "nan"; "0x10"
// reads as 0 and stops at the x.
std::optional<float> LineScanner::real() {
  const std::size_t start = pos_;
  skipWhiteSpace();
  const std::size_t begin = pos_;
  if (peek() == '+' || peek() == '-') ++pos_;
  std::size_t mantissaDigits = 0;
  while (IsDigit(peek())) ++pos_, ++mantissaDigits;
  if (peek() == '.') {
    ++pos_;
    while (IsDigit(peek())) ++pos_, ++mantissaDigits;
  }
  if (mantissaDigits == 0) {
    pos_ = start;
    return std::nullopt;
  }
  if (peek() == 'e' || peek() == 'E') {
    // An exponent belongs to the number only when digits follow it.
    std::size_t ahead = 1;
    // Only looks ahead, so "5em" gives 5 and leaves "em".
    if (peek(ahead) == '+' || peek(ahead) == '-') ++ahead;
    if (IsDigit(peek(ahead))) {
      pos_ += ahead;
      while (IsDigit(peek())) ++pos_;
    }
  }
  // from_chars takes no '+' sign; the text is otherwise already checked.
  std::size_t from = begin;
  if (text_[from] == '+') ++from;
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text_.data() + from, text_.data() + pos_, value);
  const std::string_view number = text_.substr(begin, pos_ - begin);
  // from_chars reports too large and too small with the same error, so a negative exponent
  // decides: "1e-50" reads as 0, "1e50" does not match.
  const bool underflow = error == std::errc::result_out_of_range &&
                         (number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos);
  if (underflow) return number.front() == '-' ? -0.0f : 0.0f;
  if (error != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) {
    pos_ = start;
    return std::nullopt;
  }
  return value;
}

std::optional<char> LineScanner::character() {
  if (atEnd()) return std::nullopt;
  return text_[pos_++];
}

std::optional<std::string_view> LineScanner::characters(std::size_t count) {
  if (atEnd()) return std::nullopt;
  const std::string_view taken = text_.substr(pos_, count);
  // Advances by what was taken, not by count, so the position cannot pass the end.
  pos_ += taken.size();
  return taken;
}
