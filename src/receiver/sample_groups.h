#pragma once
// Groups the hexadecimal digits of the receiver's sample stream into
// samples and keeps the grouping in step with the receiver when the line
// adds or drops a byte.
//
// After its STX a sweep's samples follow each other as groups of four
// digits, most significant first, each within the detector's 10-bit range.
// A group that is no such sample (a byte that is not a hexadecimal digit, or
// a value above the range) is either a damaged sample in its place or the
// sign of a grouping shifted by a stray or a lost byte. The reader then looks
// for the nearest byte from which two groups in a row are plausible samples
// and goes on from there. The bytes it passed over take as many places in
// the sweep as they most likely held, each an unreadable sample (stored as
// 0), so a realigned sweep keeps its length: a stray byte costs no sample, a
// lost byte the one sample it belonged to. When no shift explains the bytes,
// the group stays in its place as it came: unreadable, or its value even
// when out of range, for the station's range check to judge.
//
// Deciding may need up to two further groups, so a doubtful group is handed
// on a few bytes late; the end of the samples (any control byte) decides
// with what is there. One thread (the decoder's).
#include <array>
#include <cstddef>
#include <cstdint>

struct SampleGroup {
  std::uint32_t value = 0;  // 0 for an unreadable group
  bool readable = true;     // false: not hexadecimal, or a place a realignment passed over
};

// The groups one call decided, in stream order.
class SampleGroupBatch {
 public:
  static constexpr std::size_t kCapacity = 8;
  const SampleGroup* begin() const { return groups_.data(); }
  const SampleGroup* end() const { return groups_.data() + count_; }
  std::size_t size() const { return count_; }
  void push(SampleGroup group) { groups_[count_++] = group; }

 private:
  std::array<SampleGroup, kCapacity> groups_{};
  std::size_t count_ = 0;
};

class SampleGroupReader {
 public:
  static constexpr std::uint32_t kMaxSample = 0x3FF;  // the detector's 10-bit range
  static constexpr int kGroupLength = 4;
  // Shifts tried after a doubtful group: every phase, and the group in its
  // place, up to one group and three bytes on.
  static constexpr int kLongestShift = 7;

  // STX: the next byte begins a group. Call End first when samples were running.
  void Start();
  // One byte in sample mode.
  SampleGroupBatch Take(std::uint8_t byte);
  // A control byte ended the samples: decides what is held; a part group is dropped.
  SampleGroupBatch End();

  // Times the grouping was shifted to realign it; never reset.
  std::uint32_t realignments() const { return realignments_; }

 private:
  enum class Decide { WhileStreaming, AtTheEnd };
  void settle(Decide mode, SampleGroupBatch& out);
  bool shiftFound(Decide mode);
  void passOver(int shift, SampleGroupBatch& out);
  bool lettersExplain(int length, SampleGroupBatch& out);
  void takeInPlace(SampleGroupBatch& out);
  void drop(int count);
  bool plausibleAt(int offset) const;

  // Bytes not yet decided: a part group, or a doubtful group and the bytes after it.
  std::array<char, kLongestShift + 2 * kGroupLength + 1> held_{};
  int heldCount_ = 0;
  bool searching_ = false;  // held_ begins with a doubtful group
  int nextShift_ = 1;       // while searching: the next shift to try
  std::uint32_t realignments_ = 0;
};
