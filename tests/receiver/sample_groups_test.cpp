// Grouping the sample digits: a table of sweeps with stray, lost and damaged
// bytes at chosen places, and which samples come through in which places.
#include "receiver/sample_groups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kUnreadable = -1;

std::vector<int> Read(std::string_view bytes) {
  SampleGroupReader reader;
  std::vector<int> values;
  const auto keep = [&values](const SampleGroupBatch& batch) {
    for (const SampleGroup& g : batch) values.push_back(g.readable ? static_cast<int>(g.value) : kUnreadable);
  };
  reader.Start();
  for (const char byte : bytes) keep(reader.Take(static_cast<std::uint8_t>(byte)));
  keep(reader.End());
  return values;
}

std::string Digits(const std::vector<int>& values) {
  std::string bytes;
  char group[8];
  for (const int v : values) {
    std::snprintf(group, sizeof group, "%04X", static_cast<unsigned>(v));
    bytes += group;
  }
  return bytes;
}

const std::vector<int> kSweep = {0x123, 0x2B4, 0x345, 0x1A6, 0x300, 0x0F7, 0x3FF, 0x208};

// kSweep's digits with `edit` applied at byte `at`: insert (stray), erase (lost) or replace.
struct Case {
  const char* name;
  int at;
  enum { Insert, Erase, Replace } edit;
  char byte;
  std::vector<int> expected;
};

std::string Edited(const Case& c) {
  std::string bytes = Digits(kSweep);
  const auto at = static_cast<std::size_t>(c.at);
  switch (c.edit) {
    case Case::Insert: bytes.insert(at, 1, c.byte); break;
    case Case::Erase: bytes.erase(at, 1); break;
    case Case::Replace: bytes[at] = c.byte; break;
  }
  return bytes;
}

}  // namespace

TEST(SampleGroupReader, ACleanSweepComesThroughWhole) { EXPECT_EQ(Read(Digits(kSweep)), kSweep); }

TEST(SampleGroupReader, StrayLostAndDamagedBytesKeepTheSweepLength) {
  const int U = kUnreadable;
  const Case cases[] = {
      {"StrayLetterBetweenSamples", 8, Case::Insert, 'Z', kSweep},
      {"StrayLetterFirstAfterStx", 0, Case::Insert, 'Z', kSweep},
      {"StrayLetterBeforeTheLastSample", 28, Case::Insert, 'Z', kSweep},
      {"StrayHexDigitBetweenSamples", 8, Case::Insert, '7', kSweep},
      {"StrayLetterInsideASample", 10, Case::Insert, 'Z', kSweep},
      // A stray digit inside a sample cannot be told from the sample's own:
      // that sample is misread, the ones after it are not.
      {"StrayDigitInsideASample", 10, Case::Insert, '5', {0x123, 0x2B4, 0x354, 0x1A6, 0x300, 0x0F7, 0x3FF, 0x208}},
      // A stray zero makes a group that looks like a sample: that place
      // gets a wrong value, the next group shows the shift.
      {"StrayZeroBetweenSamples", 8, Case::Insert, '0', {0x123, 0x2B4, 0x034, 0x1A6, 0x300, 0x0F7, 0x3FF, 0x208}},
      {"LostByteCostsItsSample", 13, Case::Erase, 0, {0x123, 0x2B4, 0x345, U, 0x300, 0x0F7, 0x3FF, 0x208}},
      {"DamagedByteInPlace", 9, Case::Replace, 'Z', {0x123, 0x2B4, U, 0x1A6, 0x300, 0x0F7, 0x3FF, 0x208}},
      {"OutOfRangeValueInPlace", 12, Case::Replace, '4', {0x123, 0x2B4, 0x345, 0x41A6, 0x300, 0x0F7, 0x3FF, 0x208}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(Edited(c)), c.expected) << c.name;
  }
}

TEST(SampleGroupReader, ADoubtfulGroupWaitsForTheBytesThatDecideIt) {
  SampleGroupReader reader;
  reader.Start();
  std::size_t decided = 0;
  for (const char byte : std::string("0123Z02B4")) decided += reader.Take(static_cast<std::uint8_t>(byte)).size();
  EXPECT_EQ(decided, 1u) << "Z02B could be a damaged sample or a shifted one";
  for (const char byte : std::string("0345")) decided += reader.Take(static_cast<std::uint8_t>(byte)).size();
  EXPECT_EQ(decided, 3u) << "two plausible groups after the stray decide the shift";
  EXPECT_EQ(reader.realignments(), 1u);
  EXPECT_EQ(reader.End().size(), 0u);
}

TEST(SampleGroupReader, LongNoiseStaysInPlaceGroupByGroup) {
  EXPECT_EQ(Read("0123ZZZZZZZZZZZZ0345"),
            (std::vector<int>{0x123, kUnreadable, kUnreadable, kUnreadable, 0x345}));
}

// Stray letters at random places in many sweeps, between samples or inside
// one: every sample keeps its place and its value.
TEST(SampleGroupReader, RandomStrayLettersCostNoSample) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(0, 0x3FF);
  for (int sweep = 0; sweep < 200; ++sweep) {
    std::vector<int> sent(200);
    for (int& v : sent) v = value(random);
    std::string bytes = Digits(sent);
    const std::size_t stray = std::uniform_int_distribution<std::size_t>(0, bytes.size())(random);
    bytes.insert(stray, 1, 'Z');
    EXPECT_EQ(Read(bytes), sent) << "stray at byte " << stray;
  }
}
