#pragma once
// The 4000-byte ring between the serial thread and the stream decoder.
//
// One writer (the serial thread) and one reader (the decoder on the station
// thread). The writer stores bytes and then publishes its advanced index with
// release ordering; the reader loads that index with acquire ordering before
// touching the bytes it covers, so no lock is needed. At most 3999 bytes can
// be pending; the writer never overtakes the reader (it stores only what
// fits), so unread bytes are never overwritten.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class ReceiveRing {
 public:
  static constexpr int kLength = 4000;

  // Writer side. Stores as many of `count` bytes as fit and returns how many.
  std::size_t write(const std::uint8_t* bytes, std::size_t count) {
    const int read = readIndex_.load(std::memory_order_acquire);
    int write = writeIndex_.load(std::memory_order_relaxed);
    std::size_t stored = 0;
    while (stored < count) {
      const int next = write + 1 == kLength ? 0 : write + 1;
      if (next == read) break;  // full: the rest waits in the port's own buffer
      data_[write] = bytes[stored++];
      write = next;
    }
    writeIndex_.store(write, std::memory_order_release);
    return stored;
  }

  // Room for this many more bytes right now (writer side).
  std::size_t freeSpace() const { return static_cast<std::size_t>(kLength - 1 - pending()); }

  // Reader side.
  int pending() const {
    const int w = writeIndex_.load(std::memory_order_acquire);
    const int r = readIndex_.load(std::memory_order_relaxed);
    return ((w - r) % kLength + kLength) % kLength;
  }
  bool empty() const { return pending() == 0; }
  // Takes the next byte; only call when !empty().
  std::uint8_t take() {
    const int r = readIndex_.load(std::memory_order_relaxed);
    const std::uint8_t byte = data_[r];
    readIndex_.store((r + 1) % kLength, std::memory_order_release);
    return byte;
  }

  // Reader side: hands every pending byte to `consume`, in order, re-reading
  // the writer's index until the ring is empty, so bytes that arrive during
  // the drain are taken too. Frees the space of each batch when it is done.
  template <class Consume>
  void drain(Consume&& consume) {
    int r = readIndex_.load(std::memory_order_relaxed);
    for (int w = writeIndex_.load(std::memory_order_acquire); r != w; w = writeIndex_.load(std::memory_order_acquire)) {
      while (r != w) {
        consume(data_[r]);
        r = r + 1 == kLength ? 0 : r + 1;
      }
      readIndex_.store(r, std::memory_order_release);
    }
  }

  // Reader side: hands the pending bytes before ring position `position` to
  // `consume`, in order, and stops there. A position that is not within the
  // pending bytes takes nothing.
  template <class Consume>
  void drainUntil(int position, Consume&& consume) {
    int r = readIndex_.load(std::memory_order_relaxed);
    const int ahead = ((position - r) % kLength + kLength) % kLength;
    if (position < 0 || position >= kLength || ahead > pending()) return;
    while (r != position) {
      consume(data_[r]);
      r = r + 1 == kLength ? 0 : r + 1;
    }
    readIndex_.store(r, std::memory_order_release);
  }

  int writeIndex() const { return writeIndex_.load(std::memory_order_acquire); }
  int readIndex() const { return readIndex_.load(std::memory_order_acquire); }

  // Test and start-up helper: places both indexes (ring must be idle).
  void resetIndexes(int write, int read) {
    writeIndex_.store(write % kLength, std::memory_order_release);
    readIndex_.store(read % kLength, std::memory_order_release);
  }

 private:
  std::array<std::uint8_t, kLength> data_{};
  std::atomic<int> writeIndex_{0};
  std::atomic<int> readIndex_{0};
};
