// The receive-stream decoder: text lines, samples and the load display, fed
// through the receive ring exactly as the serial thread would fill it.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/station_fixture.h"

namespace {

constexpr char STX = 0x02;

class Decoder : public StationFixture {
 protected:
  void SetUp() override {
    writeStationFile();
    Station& s = makeStation();
    s.ReadStationConfig(true);
    s.program.channelsPerSweep = 200;
    s.program.sweepsPerSecond = 4;
    s.config.filetime = 10;
    s.buffers.AllocateSpectrogram(200 * 4 * 10);
    s.buffers.columnsPerFile = 40;
    s.loader.programLoaded = true;
    startMeasuring();
    TakeClockSnapshot(clock_, s.clockSnapshot);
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
};

}  // namespace

TEST_F(Decoder, ReceiverLineThenSample) {
  Station& s = *station_;
  receive("$CRX:Frequency program ok\r\n\x02" "00A3");
  EXPECT_TRUE(logged("$CRX:Frequency program ok"));
  EXPECT_TRUE(logged("$HST:Receiver connected"));
  EXPECT_EQ(station_->status().receiverLine, "Receiver connected");
  EXPECT_TRUE(s.link.receiverResponded);
  EXPECT_EQ(s.buffers.sampleIndex, 1);
  EXPECT_EQ(s.buffers.spectrogram[0], 40);
  EXPECT_EQ(s.buffers.rings.xy[0], 163);
  EXPECT_EQ(s.buffers.rings.xyz[0], 40);
}

TEST_F(Decoder, SampleSplitAcrossTwoPassesIsStoredOnce) {
  receive(std::string(1, STX) + "0A");
  EXPECT_EQ(station_->buffers.sampleIndex, 0);
  receive(std::string("3F") + STX);
  EXPECT_EQ(station_->buffers.sampleIndex, 1);
  EXPECT_EQ(station_->buffers.rings.xy[0], 0x0A3F);
}

TEST_F(Decoder, ResetBannerTakesPrecedenceOverTunerReport) {
  receive("$CRX:Mervane ChargePump\r\n");
  EXPECT_TRUE(logged("$HST:Watchdog triggered -> Reset"));
  EXPECT_FALSE(logged("$HST:CD1316LV/IV detected"));
  EXPECT_TRUE(station_->isTimerRunning(TimerId::AutoRestart));
  EXPECT_EQ(station_->decoder.sampleDivisor(), 4);

  receive("$CRX:CD1316 ChargePump\r\n");
  EXPECT_TRUE(logged("$HST:CD1316LV/IV detected"));
  EXPECT_EQ(station_->decoder.sampleDivisor(), 1);
  EXPECT_TRUE(station_->loader.chargePumpTuner);

  receive("$CRX:U2(+12V)=12.08V\r\n");
  EXPECT_FLOAT_EQ(station_->decoder.supplyVoltage(), 12.08f);

  receive("$CRX:V1.8\r\n");
  EXPECT_TRUE(logged("$HST:Found LO=25.43 MHz"));
  EXPECT_FLOAT_EQ(station_->loader.intermediateFrequency, 36.13f);
}

TEST_F(Decoder, ControlBytesInsideALine) {
  struct Case {
    std::string bytes;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"$CRX:lost$CRX:kept\r\n", {"$CRX:kept"}},
      {"$CRX:half]more\r\n", {}},
      {"]\r\n", {}},
      {"$CRX:half\x02" "0000\r\n", {}},
      {"$CRX:half&more\r\n", {"$HST:EOT (&) detected"}},
  };
  for (const Case& c : cases) {
    window_.memo.clear();
    receive(c.bytes);
    EXPECT_EQ(hostMessages(), c.logged) << c.bytes;
  }
}

TEST_F(Decoder, PlotsAreRefreshedOncePerSecondOfDataInTwoGroups) {
  window_.visiblePlots = {Plot::Spectrum, Plot::Spectrogram, Plot::Lightcurve};
  receive(samples(1));  // sample 0
  EXPECT_EQ(window_.redraws, (std::vector<Plot>{Plot::Lightcurve, Plot::Spectrum}));
  receive(samples(799));
  EXPECT_EQ(window_.redraws.size(), 2u);
  receive(samples(1));  // sample 800
  EXPECT_EQ(window_.redraws.back(), Plot::Spectrogram);
  receive(samples(800));  // sample 1600
  EXPECT_EQ(window_.redraws, (std::vector<Plot>{Plot::Lightcurve, Plot::Spectrum, Plot::Spectrogram,
                                                Plot::Lightcurve, Plot::Spectrum}));
  window_.visiblePlots.clear();
  receive(samples(800));
  EXPECT_EQ(window_.redraws.size(), 5u) << "hidden windows are not redrawn";
}

TEST_F(Decoder, FlushWithoutFitsStillStartsTheNextFile) {
  Station& s = *station_;
  s.config.fitsenable = 0;
  receive(samples(10));
  haltMeasuring();
  ASSERT_TRUE(s.measurement.isFlushRequested());
  receive(samples(1));
  EXPECT_EQ(s.buffers.sampleIndex, 0);
  EXPECT_FALSE(s.measurement.isFlushRequested());
}

TEST_F(Decoder, FullBufferIsACompleteFileWhenTheFileTimeGrew) {
  Station& s = *station_;
  s.config.filetime = 900;  // re-read after the load that sized the buffer for 10 s
  receive(samples(8000));
  EXPECT_EQ(s.buffers.sampleIndex, 0) << "8000 samples fill the buffer: the file is complete";
  receive(samples(1));
  EXPECT_EQ(s.buffers.sampleIndex, 1);
}

TEST_F(Decoder, UnreadableGroupKeepsItsPlaceAsZeroAndIsReportedSparingly) {
  Station& s = *station_;
  receive(std::string(1, STX) + "00G1" + "0011" + "zz00" + "0040" + STX);
  EXPECT_EQ(s.buffers.sampleIndex, 4) << "every group takes its channel";
  EXPECT_EQ(s.buffers.rings.xy[0], 0);
  EXPECT_EQ(s.buffers.rings.xy[1], 0x11);
  EXPECT_EQ(s.buffers.rings.xy[2], 0);
  EXPECT_EQ(s.buffers.spectrogram[3], 0x40 / 4) << "the sample after a bad group stays at its channel";
  EXPECT_TRUE(logged("$HST:2 sample groups unreadable, stored as 0; grouping realigned 0 times"));
  window_.memo.clear();
  clock_.advanceMilliseconds(30'000);
  TakeClockSnapshot(clock_, s.clockSnapshot);
  receive(std::string(1, STX) + "xxxx" + STX);
  const auto messages = hostMessages();
  EXPECT_TRUE(std::none_of(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.find("unreadable") != std::string::npos; }))
      << "not again within a minute";
  clock_.advanceMilliseconds(31'000);
  TakeClockSnapshot(clock_, s.clockSnapshot);
  receive(std::string(1, STX) + "xxxx" + STX);
  EXPECT_TRUE(logged("$HST:2 sample groups unreadable, stored as 0; grouping realigned 0 times"));
}

TEST_F(Decoder, LoadOfAWrappedRing) {
  Station& s = *station_;
  s.loader.programLoaded = true;
  haltMeasuring();
  s.link.receiveRing.resetIndexes(3900, 3900);
  receive(samples(49) + "000");  // 200 bytes, so the write position passes the end
  EXPECT_EQ(s.link.receiveRing.writeIndex(), 100);
  EXPECT_FLOAT_EQ(s.decoder.loadPercent(), 5.0f / 11.0f);
  EXPECT_EQ(station_->status().progressText, "Load =   0%");
}

TEST_F(Decoder, ColumnLineEveryFifthSweep) {
  receive(samples(1));
  EXPECT_EQ(station_->status().columnLine, "Column 0 of 40 columns (=  0.0% of 10sec filetime)");
  receive(samples(1000));
  EXPECT_EQ(station_->status().columnLine, "Column 5 of 40 columns (= 12.5% of 10sec filetime)");
  station_->buffers.columnsPerFile = 0;
  receive(samples(1000));
  EXPECT_EQ(station_->status().columnLine, "Column 10 (no columns per file with 10sec filetime)");
}

TEST_F(Decoder, AFileTimeOfZeroLeavesNoRoomAndIsSaidOnce) {
  Station& s = *station_;
  s.config.fitsenable = 1;
  s.config.filetime = 0;
  s.buffers.AllocateSpectrogram(0);  // what a load makes of a file time of 0
  receive(samples(3));
  EXPECT_EQ(s.buffers.sampleIndex, 0) << "every sample ends a file";
  const auto messages = hostMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "$HST:FITS file not written: the spectrogram buffer holds no file of this size"),
            1);
}

TEST_F(Decoder, StrayBytesCostNoSampleAndArmNoRestart) {
  Station& s = *station_;
  startMeasuring();
  std::string bytes(1, STX);
  char digits[5];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(digits, sizeof digits, "%04X", i * 5);
    bytes += digits;
    if (i == 50 || i == 120) bytes += 'Z';  // stray bytes shift the grouping of all that follows
  }
  receive(bytes + STX);
  EXPECT_EQ(s.buffers.sampleIndex, 200) << "the sweep keeps its length";
  for (int i = 0; i < 200; ++i) ASSERT_EQ(s.buffers.rings.xy[i], i * 5) << "sample " << i;
  EXPECT_FALSE(s.isTimerRunning(TimerId::AutoRestart));
  EXPECT_TRUE(logged("$HST:0 sample groups unreadable, stored as 0; grouping realigned 2 times"));
}

// Each written file gets its picture and the day's picture, drawn on the
// worker; [quicklook]=0 leaves the data folder to the FITS files.
TEST_F(Decoder, AWrittenFileGetsItsPicturesUnlessSwitchedOff) {
  Station& s = *station_;
  s.config.fitsenable = 1;
  const auto dataFiles = [] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("data")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  s.config.quicklook = 0;
  receive(samples(8000));
  s.quicklook.finish();
  EXPECT_EQ(dataFiles(), (std::vector<std::string>{"TESTSTATION_20261213_120000_00.fit"}));

  s.config.quicklook = 1;
  clock_.advanceMilliseconds(60000);
  TakeClockSnapshot(clock_, s.clockSnapshot);
  receive(samples(8000));
  s.quicklook.finish();
  EXPECT_EQ(dataFiles(), (std::vector<std::string>{"TESTSTATION_20261213_120000_00.fit",
                                                   "TESTSTATION_20261213_120100_00.fit",
                                                   "TESTSTATION_20261213_120100_00.png",
                                                   "TESTSTATION_20261213_daily.png"}));
  gui_.drain();
  for (const std::string& message : hostMessages()) {
    EXPECT_EQ(message.find("picture"), std::string::npos) << message;
  }
}
