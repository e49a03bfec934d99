#pragma once
// The options every command-line tool of the station answers alike.
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/version.h"

// `--help` prints `usage`, `--version` the tool's name and version; either
// gives the exit status 0. Nothing for any other argument.
inline std::optional<int> AnswerHelpOrVersion(std::string_view argument, const char* tool, const char* usage) {
  if (argument == "-h" || argument == "--help") {
    std::printf("%s", usage);
    return 0;
  }
  if (argument == "--version") {
    std::printf("%s %s\n", tool, kVersionNumber);
    return 0;
  }
  return std::nullopt;
}
