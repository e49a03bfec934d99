#pragma once
// printf-style formatting into a std::string, for the fixed text formats of
// station: messages, file names, headers and command texts.
#include <string>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
