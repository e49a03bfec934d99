#pragma once
// Where receiver command texts go. The serial link implements it; tests use a
// recorder. Send may be called from the station thread and the loader thread.
#include <string_view>

class CommandSink {
 public:
  virtual ~CommandSink() = default;
  // Writes one whole command text (it already ends with its carriage return).
  virtual void Send(std::string_view command) = 0;
};
