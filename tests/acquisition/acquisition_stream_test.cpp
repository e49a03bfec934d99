// Acquisition's stream decoding over its receive ring, as the serial thread
// fills it: samples split across passes, control bytes inside a line, the
// held samples at a stop, a buffer the file time outgrew, unreadable groups
// and stray bytes. Acquisition on its own; what the station makes of it
// (status lines, plots, files) is in tests/station/stream_decoder_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/lone_acquisition.h"

namespace {

constexpr char STX = 0x02;

class AcquisitionStream : public ::testing::Test, protected LoneAcquisition {
 protected:
  // 200 channels at 4 sweeps per second, files of 10 s: 40 columns per file.
  void SetUp() override {
    settings.change([](StationConfig& c) { c.filetime = 10; });
    putInForce(200, 4, 40);
    ASSERT_TRUE(startMeasuring());
    window.memo.clear();
    log.events.clear();
  }

  // STX and `count` samples of the same value.
  static std::string samples(int count, std::string_view digits = "0010") {
    std::string bytes(1, STX);
    for (int i = 0; i < count; ++i) bytes += digits;
    return bytes;
  }

  bool logged(std::string_view text) const {
    const auto messages = hostMessages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }

  const MeasurementBuffers& buffers() const { return acquisition.buffers(); }
};

}  // namespace

TEST_F(AcquisitionStream, SampleSplitAcrossTwoPassesIsStoredOnce) {
  receive(std::string(1, STX) + "0A");
  EXPECT_EQ(buffers().sampleIndex, 0);
  receive(std::string("3F") + STX);
  EXPECT_EQ(buffers().sampleIndex, 1);
  EXPECT_EQ(acquisition.liveView().recentRawValues()[0], 0x0A3F);
}

// What is told: the host messages, as logged, the receiver lines among them.
TEST_F(AcquisitionStream, ControlBytesInsideALine) {
  struct Case {
    std::string bytes;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"$CRX:lost$CRX:kept\r\n", {"$CRX:kept"}},
      {"$CRX:half]more\r\n", {}},
      {"]\r\n", {}},
      {"$CRX:half\x02" "0000\r\n", {}},
      {"$CRX:half&more\r\n", {"$HST:EOT (&) detected"}},
  };
  for (const Case& c : cases) {
    window.memo.clear();
    receive(c.bytes);
    EXPECT_EQ(hostMessages(), c.told) << c.bytes;
  }
}

TEST_F(AcquisitionStream, FlushWithoutFitsStillStartsTheNextFile) {
  settings.change([](StationConfig& c) {
    c.filetime = 10;
    c.fitsenable = 0;
  });
  receive(samples(10));
  haltMeasuring();
  // The stop asked for the held samples to be flushed: they wait for the
  // next sample, which is still stored and ends the file.
  ASSERT_EQ(buffers().sampleIndex, 10);
  receive(samples(1));
  EXPECT_EQ(buffers().sampleIndex, 0);
  receive(samples(1));
  EXPECT_EQ(buffers().sampleIndex, 0) << "the flush is over: no sample is stored after it";
}

TEST_F(AcquisitionStream, FullBufferIsACompleteFileWhenTheFileTimeGrew) {
  settings.change([](StationConfig& c) { c.filetime = 900; });  // read after the load that sized the buffer for 10 s
  receive(samples(8000));
  EXPECT_EQ(buffers().sampleIndex, 0) << "8000 samples fill the buffer: the file is complete";
  receive(samples(1));
  EXPECT_EQ(buffers().sampleIndex, 1);
}

TEST_F(AcquisitionStream, UnreadableGroupKeepsItsPlaceAsZeroAndIsReportedSparingly) {
  receive(std::string(1, STX) + "00G1" + "0011" + "zz00" + "0040" + STX);
  EXPECT_EQ(buffers().sampleIndex, 4) << "every group takes its channel";
  EXPECT_EQ(acquisition.liveView().recentRawValues()[0], 0);
  EXPECT_EQ(acquisition.liveView().recentRawValues()[1], 0x11);
  EXPECT_EQ(acquisition.liveView().recentRawValues()[2], 0);
  EXPECT_EQ(buffers().spectrogram[3], 0x40 / 4) << "the sample after a bad group stays at its channel";
  EXPECT_TRUE(logged("$HST:2 sample groups unreadable, stored as 0; grouping realigned 0 times"));
  window.memo.clear();
  clock.advanceMilliseconds(30'000);
  readClock();
  receive(std::string(1, STX) + "xxxx" + STX);
  const auto messages = hostMessages();
  EXPECT_TRUE(std::none_of(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.find("unreadable") != std::string::npos; }))
      << "not again within a minute";
  clock.advanceMilliseconds(31'000);
  readClock();
  receive(std::string(1, STX) + "xxxx" + STX);
  EXPECT_TRUE(logged("$HST:2 sample groups unreadable, stored as 0; grouping realigned 0 times"));
}

TEST_F(AcquisitionStream, StrayBytesCostNoSampleAndArmNoRestart) {
  ASSERT_TRUE(startMeasuring());
  window.memo.clear();
  std::string bytes(1, STX);
  char digits[5];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(digits, sizeof digits, "%04X", i * 5);
    bytes += digits;
    if (i == 50 || i == 120) bytes += 'Z';  // stray bytes shift the grouping of all that follows
  }
  receive(bytes + STX);
  EXPECT_EQ(buffers().sampleIndex, 200) << "the sweep keeps its length";
  for (int i = 0; i < 200; ++i) ASSERT_EQ(acquisition.liveView().recentRawValues()[i], i * 5) << "sample " << i;
  EXPECT_FALSE(timers.isRunning(TimerId::AutoRestart));
  EXPECT_TRUE(logged("$HST:0 sample groups unreadable, stored as 0; grouping realigned 2 times"));
}
