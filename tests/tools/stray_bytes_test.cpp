// The simulated receiver's stream with stray bytes, read the way the
// station groups sample digits: how many of the samples sent arrive at
// their places with their values, and whether every sweep keeps its length.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "receiver/sample_groups.h"
#include "rxsim/receiver_simulator.h"

namespace {

class SentSamples : public SimulatorRecorder {
 public:
  void received(std::string_view) override {}
  void sentText(std::string_view) override {}
  void sweepStarted(std::uint64_t, int) override { sweeps.emplace_back(); }
  void sampleSent(std::uint64_t, int, std::uint16_t value) override { sweeps.back().push_back(value); }
  std::vector<std::vector<int>> sweeps;
};

// The sweeps in `bytes`: STX begins one, any other control byte ends it.
std::vector<std::vector<int>> ReadSweeps(const std::string& bytes) {
  std::vector<std::vector<int>> sweeps;
  SampleGroupReader reader;
  bool inSamples = false;
  const auto keep = [&sweeps](const SampleGroupBatch& batch) {
    for (const SampleGroup& g : batch) sweeps.back().push_back(g.readable ? static_cast<int>(g.value) : -1);
  };
  for (const char c : bytes) {
    const bool control = c == ReceiverSimulator::kStx || c == ']' || c == '$' || c == '\r' || c == '&';
    if (control && inSamples) keep(reader.End());
    if (c == ReceiverSimulator::kStx) {
      sweeps.emplace_back();
      reader.Start();
      inSamples = true;
    } else if (control) {
      inSamples = false;
    } else if (inSamples) {
      keep(reader.Take(static_cast<std::uint8_t>(c)));
    }
  }
  if (inSamples) keep(reader.End());
  return sweeps;
}

struct Share {
  double kept;           // samples at their places with the values sent
  int sweepsOfAnotherLength;
};

Share Stream(unsigned garbageEvery) {
  SimulatorSettings settings;
  settings.garbageEvery = garbageEvery;
  SentSamples sent;
  ReceiverSimulator receiver(settings, &sent);
  std::string bytes = receiver.step(0.0, "GE\r");
  for (int tenth = 1; tenth <= 600; ++tenth) bytes += receiver.step(tenth / 10.0);  // one minute of sweeps
  const std::vector<std::vector<int>> read = ReadSweeps(bytes);
  Share share{0.0, 0};
  long total = 0, kept = 0;
  // The last sweep may still be running when the minute ends.
  for (std::size_t s = 0; s + 1 < sent.sweeps.size() && s < read.size(); ++s) {
    if (read[s].size() != sent.sweeps[s].size()) ++share.sweepsOfAnotherLength;
    for (std::size_t i = 0; i < sent.sweeps[s].size(); ++i) {
      ++total;
      if (i < read[s].size() && read[s][i] == sent.sweeps[s][i]) ++kept;
    }
  }
  share.kept = static_cast<double>(kept) / static_cast<double>(total);
  return share;
}

}  // namespace

TEST(StrayBytes, EverySampleKeepsItsPlaceAndEverySweepItsLength) {
  for (const unsigned every : {500u, 50u}) {
    const Share share = Stream(every);
    std::printf("a stray byte after every %u samples: %.4f %% of the samples kept\n", every, 100.0 * share.kept);
    RecordProperty("kept_percent_garbage_" + std::to_string(every), std::to_string(100.0 * share.kept));
    EXPECT_EQ(share.sweepsOfAnotherLength, 0) << every;
    EXPECT_EQ(share.kept, 1.0) << every;
  }
}
