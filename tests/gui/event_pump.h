#pragma once
// Turning the Qt event loop of an end-to-end test while a real receiver
// simulator talks to the station. Waits are bounded by a limit.
#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

// Keeps the Qt event loop turning until `done` holds or `limit` has passed.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void Pump(std::chrono::milliseconds period) {
  PumpUntil([] { return false; }, period);
}
