#pragma once
// Takes values out of one line of a station text file, like the scanf
// conversions the file formats are described with, but bounded: it only ever
// looks inside the given text and never writes anywhere but its results.
//
// Each method consumes what it matched and returns nothing (leaving the
// position where it was) when the text does not match. Number conversions
// skip leading white space, as scanf does; character conversions do not.
//
// Number rules:
//  - unsignedNumber (%u into an unsigned setting): an optional '+', then
//    decimal digits; a '-' sign or a value above 4294967295 does not match,
//    where scanf would wrap it into a value nobody wrote.
//  - wrappedNumber (%u into a signed setting tested for > 0): as scanf does
//    it, an optional sign and decimal digits taken modulo 2^32, so "-1"
//    reads as 4294967295, a negative number once stored.
//  - integer (%i): an optional sign, then "0x"/"0X" and hexadecimal digits,
//    or a leading 0 and octal digits, or decimal digits; like scanf, the low
//    32 bits of the (64-bit, saturated) value.
//  - real (%f): an optional sign, decimal digits with an optional point (at
//    least one digit), an optional exponent; "inf", "nan", hexadecimal reals
//    and values too large for single precision do not match; values too small
//    for it read as 0, as scanf reads them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : text_(text) {}

  // The exact characters of `literal` at the position.
  bool literal(std::string_view literal);
  // %s: skips white space, then a word up to the next white space.
  std::optional<std::string_view> word();
  // %u
  std::optional<std::uint32_t> unsignedNumber();
  // %<width>u: as unsignedNumber, but at most `width` characters (a '+' sign
  // counted) are taken after the white space; the next field starts there.
  // `width` is at most 9, so the value always fits.
  std::optional<std::uint32_t> unsignedNumber(std::size_t width);
  std::optional<std::uint32_t> wrappedNumber();
  // %i
  std::optional<std::int32_t> integer();
  // %f
  std::optional<float> real();
  // %c: the next character, white space included.
  std::optional<char> character();
  // %<count>c: the next `count` characters, or as many as are left (at least
  // one, else no match).
  std::optional<std::string_view> characters(std::size_t count);

  std::size_t position() const { return pos_; }

 private:
  void skipWhiteSpace();
  // An optional '+' or '-'; true for '-'.
  bool takeSign();
  // Digits of `base`, the value saturating at `limit`; nothing without a digit.
  std::optional<std::uint64_t> digits(int base, std::uint64_t limit);
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A-Z to a-z and back; other bytes unchanged.
char LowerAscii(char c);
char UpperAscii(char c);
std::string ToUpperAscii(std::string_view text);
