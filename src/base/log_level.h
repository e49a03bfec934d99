#pragma once
// How much a host message matters, given by the code that writes it: the
// service journal's priority and the count of messages per level follow it.
//
// Error: data are lost or the station cannot do its work until someone acts.
// Warning: something is wrong or missing, but the station goes on (or mends
// it by itself). Info: the station's ordinary course.
#include <functional>
#include <string>
#include <string_view>

enum class LogLevel { kError = 0, kWarning = 1, kInfo = 2 };
inline constexpr int kLogLevelCount = 3;

// A host message made where its caller cannot log it yet (a file reader's
// finding, a writer's report): its level travels with it.
struct LevelledText {
  LogLevel level;
  std::string text;

  bool operator==(const LevelledText&) const = default;
};

// How a part hands a host message to whoever logs it.
using HostReport = std::function<void(LogLevel level, std::string_view text)>;
