#pragma once
// Says a lasting fault once instead of at every attempt: the first failure
// of an outage is reported, the failures after it are counted, and the
// first success ends the outage with that count.
#include <cstdint>
#include <utility>

class Outage {
 public:
  // A failed attempt; true when it begins an outage (report it now).
  bool Failed() { return ++failures_ == 1; }
  // A successful attempt; the failed attempts of the outage it ends, 0 when there was none.
  std::uint32_t Succeeded() { return std::exchange(failures_, 0); }

 private:
  std::uint32_t failures_ = 0;
};
