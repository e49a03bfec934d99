#pragma once
// The station file's settings in force, replaced as a whole at each read.
//
// The station's own thread reads and replaces them: `settings()` is the set
// in force until the next `replace`. Another thread takes `share()` and keeps
// one consistent set for as long as it holds it, whatever reads follow.
#include <memory>
#include <mutex>

#include "config/station_config.h"

class SettingsSnapshot {
 public:
  // The station's thread only.
  const StationConfig& settings() const { return *current_; }
  void replace(StationConfig next) {
    auto published = std::make_shared<const StationConfig>(std::move(next));
    const std::lock_guard lock(mutex_);
    current_ = std::move(published);
  }
  // A copy of the set in force, changed by `edit`, replaces it.
  template <typename Edit>
  void change(Edit edit) {
    StationConfig next = settings();
    edit(next);
    replace(std::move(next));
  }

  // Any thread.
  std::shared_ptr<const StationConfig> share() const {
    const std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;  // guards current_ against share() from other threads
  std::shared_ptr<const StationConfig> current_ = std::make_shared<const StationConfig>();
};
