#include "receiver/sample_groups.h"

#include <algorithm>
#include <optional>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::uint32_t> GroupValue(const char* digits) {
  std::uint32_t value = 0;
  for (int i = 0; i < SampleGroupReader::kGroupLength; ++i) {
    const int digit = HexValue(digits[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

void SampleGroupReader::Start() {
  heldCount_ = 0;
  searching_ = false;
}

SampleGroupBatch SampleGroupReader::Take(std::uint8_t byte) {
  SampleGroupBatch out;
  held_[static_cast<std::size_t>(heldCount_++)] = static_cast<char>(byte);
  settle(Decide::WhileStreaming, out);
  return out;
}

SampleGroupBatch SampleGroupReader::End() {
  SampleGroupBatch out;
  settle(Decide::AtTheEnd, out);
  Start();
  return out;
}

bool SampleGroupReader::plausibleAt(int offset) const {
  const std::optional<std::uint32_t> value = GroupValue(held_.data() + offset);
  return value && *value <= kMaxSample;
}

void SampleGroupReader::settle(Decide mode, SampleGroupBatch& out) {
  for (;;) {
    if (!searching_) {
      if (heldCount_ < kGroupLength) return;
      if (plausibleAt(0)) {
        out.push({*GroupValue(held_.data()), true});
        drop(kGroupLength);
        continue;
      }
      searching_ = true;
      nextShift_ = 1;
    }
    if (shiftFound(mode)) {
      passOver(nextShift_, out);
    } else if (mode == Decide::AtTheEnd && heldCount_ % kGroupLength != 0 && lettersExplain(heldCount_, out)) {
      // the last sample had a stray letter inside
    } else if (nextShift_ > kLongestShift || mode == Decide::AtTheEnd) {
      takeInPlace(out);
    } else {
      return;  // the next bytes decide
    }
    searching_ = false;
  }
}

// Tries the shifts in turn; a shift holds when the group there is plausible
// and so is the one after it. At the end of the samples a group that ends
// exactly with the last byte needs no second one.
bool SampleGroupReader::shiftFound(Decide mode) {
  for (; nextShift_ <= kLongestShift; ++nextShift_) {
    const int at = nextShift_;
    if (heldCount_ < at + kGroupLength) return false;
    if (!plausibleAt(at)) continue;
    if (heldCount_ >= at + 2 * kGroupLength) {
      if (plausibleAt(at + kGroupLength)) return true;
      continue;
    }
    if (mode == Decide::WhileStreaming) return false;
    if (heldCount_ == at + kGroupLength) return true;
  }
  return false;
}

// The `shift` bytes before the new grouping: whole groups in their places
// when the phase is unchanged, else the places they most likely held (a
// stray byte holds none, three bytes of a sample that lost one hold one).
void SampleGroupReader::passOver(int shift, SampleGroupBatch& out) {
  if (shift % kGroupLength == 0) {
    for (int i = 0; i < shift / kGroupLength; ++i) takeInPlace(out);
    return;
  }
  ++realignments_;
  if (lettersExplain(shift, out)) return;
  for (int i = 0; i < (shift + 1) / kGroupLength; ++i) out.push({0, false});
  drop(shift);
}

// Stray bytes that are no digits explain the first `length` bytes when
// dropping them leaves whole groups: those are the samples, in their places.
bool SampleGroupReader::lettersExplain(int length, SampleGroupBatch& out) {
  std::array<char, sizeof held_> digits{};
  int digitCount = 0;
  for (int i = 0; i < length; ++i) {
    const char byte = held_[static_cast<std::size_t>(i)];
    if (HexValue(byte) >= 0) digits[static_cast<std::size_t>(digitCount++)] = byte;
  }
  if (digitCount % kGroupLength != 0) return false;
  for (int i = 0; i < digitCount; i += kGroupLength) {
    const std::uint32_t value = *GroupValue(digits.data() + i);
    out.push(value <= kMaxSample ? SampleGroup{value, true} : SampleGroup{0, false});
  }
  drop(length);
  return true;
}

void SampleGroupReader::takeInPlace(SampleGroupBatch& out) {
  const std::optional<std::uint32_t> value = GroupValue(held_.data());
  out.push(value ? SampleGroup{*value, true} : SampleGroup{0, false});
  drop(kGroupLength);
}

void SampleGroupReader::drop(int count) {
  std::copy(held_.begin() + count, held_.begin() + heldCount_, held_.begin());
  heldCount_ -= count;
}
