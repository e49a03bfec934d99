#pragma once
// A CommandSink that records every command and, when given a link, passes it on.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/command_sink.h"

class RecordingSink : public CommandSink {
 public:
  void Send(std::string_view command) override {
    commands.emplace_back(command);
    if (onSend) onSend(commands.back());
    if (link != nullptr) link->Send(command);
  }
  // The commands recorded since the last call, joined.
  std::string take() {
    std::string joined;
    for (const std::string& command : commands) joined += command;
    commands.clear();
    return joined;
  }
  std::vector<std::string> commands;
  std::function<void(const std::string&)> onSend;
  CommandSink* link = nullptr;
};
