#pragma once
// Where a real thread of this process is: found by its name, and seen asleep
// in the kernel, as it is inside a wait or a pause on a descriptor.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

// The id of this process's thread named `name`, 0 when there is none.
inline pid_t ThreadNamed(std::string_view name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (std::getline(comm, taskName) && taskName == name) return static_cast<pid_t>(std::stoi(task.path().filename()));
  }
  return 0;
}

// Waits (for a real thread, at most a few seconds) until the thread whose id
// `id` tells (0 while it is not known yet) sleeps in the kernel.
inline bool WaitUntilAsleep(const std::function<pid_t()>& id) {
  for (int attempt = 0; attempt < 5000; ++attempt) {
    if (const pid_t thread = id(); thread != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t nameEnd = text.rfind(')');
      if (nameEnd != std::string::npos && text.compare(nameEnd, 3, ") S") == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
