#pragma once
// The host messages a part reports, kept as the station's log would get
// them, from whichever thread reports them.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_level.h"

class HostLines {
 public:
  HostReport sink() {
    return [this](LogLevel, std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int containing(std::string_view text) const {
    int count = 0;
    for (const std::string& line : lines()) count += line.find(text) != std::string::npos;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};
