#pragma once
// printf-style formatting into a std::string, for the fixed text formats of
// station: messages, file names, headers and command texts.
#include <cstddef>
#include <string>
#include <string_view>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not a well-formed multi-byte one (ASCII, overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text);
