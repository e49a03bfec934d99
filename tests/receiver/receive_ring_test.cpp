/*
 * Checks the receive ring, in which a write index and a read index follow each other around a
 * fixed buffer. Writing moves the first, take and drainUntil move the second, and the bytes
 * between them are pending. Some tests place both indexes near the end to make the data wrap, and
 * one fills the ring to its limit.
 */
#include "receiver/receive_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

TEST(ReceiveRing, FourThousandBytesInStepComeBackAroundToEmpty) {
  ReceiveRing ring;
  for (int i = 0; i < ReceiveRing::kLength; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(ring.write(&byte, 1), 1u);
    ASSERT_EQ(ring.pending(), 1);
    ASSERT_EQ(ring.take(), byte);
  }
  EXPECT_EQ(ring.writeIndex(), 0);
  EXPECT_EQ(ring.readIndex(), 0);
  EXPECT_TRUE(ring.empty());
}

TEST(ReceiveRing, WritesAcrossTheEndAndCountsAroundIt) {
  ReceiveRing ring;
  ring.resetIndexes(3990, 3990);
  std::vector<std::uint8_t> bytes(30);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  ASSERT_EQ(ring.write(bytes.data(), bytes.size()), bytes.size());
  // 3990 + 30 = 4020, which wraps to 20.
  EXPECT_EQ(ring.writeIndex(), 20);
  EXPECT_EQ(ring.pending(), 30);
  for (const std::uint8_t expected : bytes) ASSERT_EQ(ring.take(), expected);
  EXPECT_TRUE(ring.empty());
}

TEST(ReceiveRing, AFullRingStoresNothingMoreAndKeepsItsBytes) {
  ReceiveRing ring;
  ring.resetIndexes(100, 100);
  std::vector<std::uint8_t> bytes(ReceiveRing::kLength + 10);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);

  // One place of the 4000 stays free: with all of them filled the two indexes would be equal,
  // which means empty.
  EXPECT_EQ(ring.write(bytes.data(), bytes.size()), 3999u);
  EXPECT_EQ(ring.freeSpace(), 0u);
  EXPECT_EQ(ring.write(bytes.data(), 1), 0u);
  for (std::size_t i = 0; i < 3999; ++i) ASSERT_EQ(ring.take(), bytes[i]) << i;
  EXPECT_TRUE(ring.empty());
}

TEST(ReceiveRing, DrainUntilAPositionStopsThereAcrossTheEnd) {
  ReceiveRing ring;
  ring.resetIndexes(3995, 3995);
  std::vector<std::uint8_t> bytes(10);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  ring.write(bytes.data(), bytes.size());
  std::vector<std::uint8_t> taken;
  const auto take = [&](std::uint8_t byte) { taken.push_back(byte); };

  ring.drainUntil(6, take);  // beyond the written bytes: nothing is taken
  EXPECT_TRUE(taken.empty());
  // Positions 3995 to 3999 and then 0 and 1 are taken, seven bytes; the byte at 2 stays.
  ring.drainUntil(2, take);
  EXPECT_EQ(taken, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ring.pending(), 3);
  ring.drainUntil(2, take);
  EXPECT_EQ(taken.size(), 7u) << "already there";
}

}  // namespace
