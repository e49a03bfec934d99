// The sweep the status page shows: the newest one that holds every channel.
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/live_view.h"
#include "config/frequency_program.h"
#include "station/station_report.h"

namespace {

constexpr int kChannels = 4;

// The sweep positions [first, end) of one sweep, each stored with `value`
// plus its position.
struct StoredSweep {
  int first;  // above 0: a measurement that began within the receiver's sweep
  int end;    // below the channel count: the sweep is still being stored
  int value;
};

struct NewestSweepCase {
  const char* name;
  std::vector<StoredSweep> stored;  // oldest first
  std::vector<double> shown;        // the values shown, lowest sweep position first
};

class NewestSweepTest : public ::testing::TestWithParam<NewestSweepCase> {};

TEST_P(NewestSweepTest, ShowsTheNewestWholeSweep) {
  FrequencyProgram program;
  program.channelsPerSweep = kChannels;
  for (int channel = 0; channel < kChannels; ++channel) program.channelFrequency[channel] = 45.0f + 10.0f * channel;
  LiveView view;
  view.Allocate();
  for (const StoredSweep& sweep : GetParam().stored) {
    for (int position = sweep.first; position < sweep.end; ++position) {
      view.StoreSample(sweep.value + position, static_cast<std::uint8_t>(sweep.value), position, false);
    }
  }

  const std::vector<StationReport::SpectrumPoint> shown = NewestSweep(program, view);

  ASSERT_EQ(shown.size(), GetParam().shown.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    EXPECT_FLOAT_EQ(shown[k].frequency, 45.0f + 10.0f * static_cast<float>(k));
    EXPECT_EQ(shown[k].value, GetParam().shown[k]);
  }
  view.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, NewestSweepTest,
    ::testing::Values(NewestSweepCase{"Whole", {{0, 4, 100}, {0, 4, 200}}, {200, 201, 202, 203}},
                      NewestSweepCase{"NewestBegunLate", {{0, 4, 100}, {2, 4, 200}}, {100, 101, 102, 103}},
                      NewestSweepCase{"NewestStillStored", {{0, 4, 100}, {0, 2, 200}}, {100, 101, 102, 103}},
                      NewestSweepCase{"BegunLateAndStillStored", {{0, 4, 100}, {1, 4, 200}, {0, 3, 300}},
                                      {100, 101, 102, 103}}),
    [](const ::testing::TestParamInfo<NewestSweepCase>& info) { return info.param.name; });

}  // namespace
