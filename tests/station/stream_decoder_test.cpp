// What the station makes of the receive stream, fed through the receive ring
// exactly as the serial thread would fill it: the receiver's lines in the
// memo and the status, its tuner in the next load, the plots, the column and
// load lines, and the files with their pictures. How acquisition decodes the
// stream is in tests/acquisition/acquisition_stream_test.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/pty_peer.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

constexpr char STX = 0x02;

class Decoder : public StationFixture {
 protected:
  // 200 channels at 4 sweeps per second, files of 10 s: 40 columns per file.
  void SetUp() override {
    writeStationFile(std::string(kStationFile) + "[filetime]=10\n");
    Station& s = makeStation();
    StationDriver(s).ReadStationConfig(true);
    ASSERT_TRUE(loadProgram());
    ASSERT_EQ(s.status().columnsPerFile, 40);
    startMeasuring();
    StationDriver(s).ReadClock();
  }

  bool loadProgram() { return LoadProgram(station(), gui_, folder_, ProgramText(200, 4)); }

  // The station file with `lines` added, read as the periodic read does.
  void reconfigure(const std::string& lines) {
    writeStationFile(std::string(kStationFile) + lines);
    StationDriver(station()).ReadStationConfig(false);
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
  Station& s = station();
  receive("$CRX:Frequency program ok\r\n\x02" "00A3");
  EXPECT_TRUE(logged("$CRX:Frequency program ok"));
  EXPECT_TRUE(logged("$HST:Receiver connected"));
  EXPECT_EQ(station().status().receiverLine, "Receiver connected");
  EXPECT_TRUE(s.status().receiverResponded);
  EXPECT_EQ(s.buffers().sampleIndex, 1);
  EXPECT_EQ(s.buffers().spectrogram[0], 40);
  EXPECT_EQ(s.liveView().recentRawValues()[0], 163);
  EXPECT_EQ(s.liveView().recentDisplayBytes()[0], 40);
}

TEST_F(Decoder, ResetBannerTakesPrecedenceOverTunerReport) {
  Station& s = station();
  receive("$CRX:Mervane ChargePump\r\n");
  EXPECT_TRUE(logged("$HST:Watchdog triggered -> Reset"));
  EXPECT_FALSE(logged("$HST:CD1316LV/IV detected"));
  EXPECT_TRUE(StationDriver(s).isTimerRunning(TimerId::AutoRestart));
  EXPECT_EQ(s.sampleDivisor(), 4);

  receive("$CRX:CD1316 ChargePump\r\n");
  EXPECT_TRUE(logged("$HST:CD1316LV/IV detected"));
  EXPECT_EQ(s.sampleDivisor(), 1);
  EXPECT_TRUE(s.chargePumpTuner());

  receive("$CRX:U2(+12V)=12.08V\r\n");
  EXPECT_FLOAT_EQ(s.status().supplyVoltage, 12.08f);

  receive("$CRX:V1.8\r\n");
  EXPECT_TRUE(logged("$HST:Found LO=25.43 MHz"));
  // The tuner of that firmware works with an intermediate frequency of
  // 36.13 MHz: the next load tunes channel 1 (45 MHz) with it.
  PtyPeer receiver;
  ASSERT_TRUE(receiver.ok());
  writeStationFile(std::string(kStationFile) + "[filetime]=10\n[rxcomport]=" + receiver.devicePath() + "\n");
  StationDriver(s).ReadStationConfig(true);
  ASSERT_TRUE(StationDriver(s).OpenReceiverPort());
  ASSERT_TRUE(loadProgram());
  EXPECT_NE(receiver.readUntil("FE2,").find("FE1,005,018,198,001\r"), std::string::npos);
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

TEST_F(Decoder, LoadOfAWrappedRing) {
  Station& s = station();
  haltMeasuring();
  // 3900 bytes in 8 passes move both ring positions to 3900 while a load
  // runs, so no load is measured; the load is measured again at the ninth
  // pass that finds bytes.
  StationDriver(s).RequestProgramLoad();
  StationDriver(s).StepProgramLoader();
  ASSERT_FALSE(s.status().programLoaded);
  const std::string filler = std::string(1, STX) + std::string(3899, '0');
  for (std::size_t at = 0; at < filler.size(); at += 500) {
    ASSERT_EQ(StationDriver(s).ReceiveBytes(std::string_view(filler).substr(at, 500)), std::min<std::size_t>(500, filler.size() - at));
    StationDriver(s).DecodeReceiveRing();
  }
  do {
    StationDriver(s).StepProgramLoader();
  } while (!s.isProgramLoaderIdle());
  gui_.drain();
  ASSERT_TRUE(s.status().programLoaded);
  ASSERT_FLOAT_EQ(s.status().loadPercent, 0.0f);

  const std::string bytes = samples(49) + "000";  // 200 bytes, so the write position passes the end
  EXPECT_EQ(StationDriver(s).ReceiveBytes(bytes), 200u) << "the ring takes them across its end";
  StationDriver(s).DecodeReceiveRing();
  EXPECT_FLOAT_EQ(s.status().loadPercent, 5.0f / 11.0f);
  EXPECT_EQ(s.status().progressText, "Load =   0%");
}

TEST_F(Decoder, ColumnLineEveryFifthSweep) {
  receive(samples(1));
  EXPECT_EQ(station().status().columnLine, "Column 0 of 40 columns (=  0.0% of 10sec filetime)");
  receive(samples(1000));
  EXPECT_EQ(station().status().columnLine, "Column 5 of 40 columns (= 12.5% of 10sec filetime)");
  // A load with a file time of 0 leaves no columns per file: every sample
  // ends its file, so no file gets as far as a fifth sweep, and the line
  // never shows a share of no columns.
  reconfigure("[filetime]=0\n");
  ASSERT_TRUE(loadProgram());
  reconfigure("[filetime]=10\n");
  ASSERT_EQ(station().status().columnsPerFile, 0);
  receive(samples(1000));
  EXPECT_EQ(station().buffers().sampleIndex, 0);
  EXPECT_EQ(station().status().columnLine, "Column 5 of 40 columns (= 12.5% of 10sec filetime)");
}

TEST_F(Decoder, AFileTimeOfZeroLeavesNoRoomAndIsSaidOnce) {
  Station& s = station();
  reconfigure("[fitsenable]=1\n[filetime]=0\n");
  ASSERT_TRUE(loadProgram());  // its buffer holds no sample
  receive(samples(3));
  EXPECT_EQ(s.buffers().sampleIndex, 0) << "every sample ends a file";
  const auto messages = hostMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "$HST:FITS file not written: the spectrogram buffer holds no file of this size"),
            1);
}

// Each written file gets its picture and the day's picture, drawn on the
// worker; [quicklook]=0 leaves the data folder to the FITS files.
TEST_F(Decoder, AWrittenFileGetsItsPicturesUnlessSwitchedOff) {
  Station& s = station();
  const auto dataFiles = [] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("data")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  reconfigure("[filetime]=10\n[fitsenable]=1\n[quicklook]=0\n");
  receive(samples(8000));
  StationDriver(s).FinishPictures();
  EXPECT_EQ(dataFiles(), (std::vector<std::string>{"TESTSTATION_20261213_120000_00.fit"}));

  reconfigure("[filetime]=10\n[fitsenable]=1\n[quicklook]=1\n");
  clock_.advanceMilliseconds(60000);
  StationDriver(s).ReadClock();
  receive(samples(8000));
  StationDriver(s).FinishPictures();
  EXPECT_EQ(dataFiles(), (std::vector<std::string>{"TESTSTATION_20261213_120000_00.fit",
                                                   "TESTSTATION_20261213_120100_00.fit",
                                                   "TESTSTATION_20261213_120100_00.png",
                                                   "TESTSTATION_20261213_daily.png"}));
  gui_.drain();
  for (const std::string& message : hostMessages()) {
    EXPECT_EQ(message.find("picture"), std::string::npos) << message;
  }
}
