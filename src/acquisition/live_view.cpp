/*
 * Stores incoming samples in fixed-length rings and finds the raw value behind a displayed one.
 * The raw and display rings differ in length but advance together, one step per sample, so a
 * sample's age is the same in both; rawValueOf depends on that. Before Allocate and after Release
 * the rings are empty, and storing a sample does nothing.
 */
#include "acquisition/live_view.h"

#include <algorithm>

#include "config/station_config.h"

void LiveView::Allocate() {
  testpoint_.assign(StationConfig::kYtRingLength, 0);
  recentRaw_.assign(StationConfig::kXyRingLength, 0);
  recentDisplay_.assign(StationConfig::kXyzRingLength, 0);
  recentPosition_.assign(StationConfig::kXyzRingLength, kUnwrittenPosition);
  rawWrite_ = testpointWrite_ = displayWrite_ = 0;
}

void LiveView::Clear() {
  std::fill(recentRaw_.begin(), recentRaw_.end(), 0);
  std::fill(testpoint_.begin(), testpoint_.end(), 0);
  std::fill(recentDisplay_.begin(), recentDisplay_.end(), 0);
  std::fill(recentPosition_.begin(), recentPosition_.end(), kUnwrittenPosition);
  rawWrite_ = testpointWrite_ = displayWrite_ = 0;
}

void LiveView::Release() {
  // Swapping with a temporary frees the memory; clear() would keep the capacity.
  std::vector<std::int32_t>().swap(testpoint_);
  std::vector<std::int32_t>().swap(recentRaw_);
  std::vector<std::uint8_t>().swap(recentDisplay_);
  std::vector<std::uint16_t>().swap(recentPosition_);
  rawWrite_ = testpointWrite_ = displayWrite_ = 0;
}

void LiveView::StoreSample(std::int32_t raw, std::uint8_t displayByte, int sweepPosition, bool testpoint) {
  if (testpoint && !testpoint_.empty()) {
    testpoint_[static_cast<std::size_t>(testpointWrite_)] = raw;
    testpointWrite_ = (testpointWrite_ + 1) % static_cast<int>(testpoint_.size());
  }
  // Both rings or neither: advancing just one would break the shared age.
  if (recentRaw_.empty() || recentDisplay_.empty()) return;
  recentRaw_[static_cast<std::size_t>(rawWrite_)] = raw;
  rawWrite_ = (rawWrite_ + 1) % static_cast<int>(recentRaw_.size());
  recentDisplay_[static_cast<std::size_t>(displayWrite_)] = displayByte;
  // Positions must stay below 0xFFFF, which marks an unwritten slot.
  recentPosition_[static_cast<std::size_t>(displayWrite_)] = static_cast<std::uint16_t>(sweepPosition);
  displayWrite_ = (displayWrite_ + 1) % static_cast<int>(recentDisplay_.size());
}

PlotsDue LiveView::SecondOfSweeps() {
  PlotsDue due;
  if (spectrogramsTurn_) {
    due.spectrogram = true;
  } else {
    due.lightcurve = true;
    due.spectrum = true;
  }
  spectrogramsTurn_ = !spectrogramsTurn_;
  return due;
}

std::optional<std::int32_t> LiveView::rawValueOf(int displaySlot) const {
  const int displayLength = static_cast<int>(recentDisplay_.size());
  const int rawLength = static_cast<int>(recentRaw_.size());
  if (displaySlot < 0 || displaySlot >= displayLength || rawLength == 0) return std::nullopt;
  // Display length 10, raw length 4, 13 samples stored: the write positions are 3 and 1. Slot 1
  // has age 21 % 10 = 1 and reads raw slot 7 % 4 = 3; slot 8 has age 4 and gives none. The added
  // lengths keep the left side of % from going negative.
  const int age = (displayWrite_ - 1 - displaySlot + 2 * displayLength) % displayLength;  // 0: the newest sample
  if (age >= rawLength) return std::nullopt;
  return recentRaw_[static_cast<std::size_t>((rawWrite_ - 1 - age + 2 * rawLength) % rawLength)];
}
