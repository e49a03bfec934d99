// The stream decoder on its own: bytes in, its events out.
#include <gtest/gtest.h>

#include "support/part_fixture.h"

namespace {

constexpr char STX = 0x02;

// One file is 200 channels * 4 sweeps a second * 10 s = 8000 samples, and the spectrogram is
// allocated for just that many. The program and file time are set before measuring starts, and the
// events of starting are dropped so that each test sees its own alone.
class DecoderEventsTest : public ::testing::Test, protected MeasurementParts {
 protected:
  DecoderEventsTest() {
    program.channelsPerSweep = 200;
    program.sweepsPerSecond = 4;
    settings.change([](StationConfig& c) { c.filetime = 10; });
    buffers.AllocateSpectrogram(200 * 4 * 10);
    startMeasuring();
    decoderEvents.events.clear();
  }

  // One STX, then four hexadecimal digits a sample; the default "0010" is 16, the value the
  // light-curve sums are checked against.
  static std::string samples(int count, std::string_view digits = "0010") {
    std::string bytes(1, STX);
    for (int i = 0; i < count; ++i) bytes += digits;
    return bytes;
  }
};

}  // namespace

TEST_F(DecoderEventsTest, LinesAndTheirMeaning) {
  receive("]$CRX:Mervane ChargePump\r$CRX:CD1316 ChargePump\r$CRX:U2(+12V)=12.08V\r$CRX:45.5,1200\r&");
  EXPECT_EQ(decoderEvents.events,
            (std::vector<std::string>{"prompt", "line $CRX:Mervane ChargePump", "overview 0", "reset",
                                      "line $CRX:CD1316 ChargePump", "overview 0", "fact 0",
                                      "line $CRX:U2(+12V)=12.08V", "line $CRX:45.5,1200", "overview 1200", "eot"}));
  EXPECT_EQ(decoder.sampleDivisor(), 1) << "the reset banner does not count as the tuner's report";
  EXPECT_FLOAT_EQ(decoder.supplyVoltage(), 12.08f);
}

TEST_F(DecoderEventsTest, OutOfRangeSampleDuringMeasurementAsksForARestart) {
  struct Case {
    bool chargePump;
    const char* digits;
    MeasurementState state;
    bool restart;
  };
  // The limit follows the divisor: 0400 is 1024, and 1024 / 4 = 256 is too much while 03FF (1023)
  // passes; with divisor 1 the same edge lies between 00FF (255) and 0100 (256). The charge pump
  // cases come last because its report stays in force for the cases after it.
  const Case cases[] = {{false, "0400", MeasurementState::Measuring, true},
                        {false, "03FF", MeasurementState::Measuring, false},
                        {true, "0100", MeasurementState::Measuring, true},
                        {true, "00FF", MeasurementState::Measuring, false},
                        {true, "0400", MeasurementState::NewFile, false}};
  for (const Case& c : cases) {
    if (c.chargePump) receive("$CRX:ChargePump\r");
    // A start request alone does not change the state; the measurement has to be stepped until it
    // reaches NewFile, where a sample over the limit asks for no restart.
    if (c.state == MeasurementState::NewFile) {
      measurement.RequestStart();
      while (measurement.state() != MeasurementState::NewFile) step();
    }
    decoderEvents.events.clear();
    receive(samples(1, c.digits) + STX);  // a value beyond the range is judged at the end of its samples
    EXPECT_EQ(decoderEvents.count("restart"), c.restart ? 1 : 0) << c.digits << " divisor " << (c.chargePump ? 1 : 4);
  }
  // Five cases with one sample each; the closing STX adds none.
  EXPECT_EQ(buffers.sampleIndex, 5) << "out-of-range samples are stored all the same";
}

TEST_F(DecoderEventsTest, LightcurveRowAtTheEndOfTheMarkedSweeps) {
  program.lightcurveChannels[0] = {10, 4, 100.0f};
  program.lightcurveChannels[1] = {11, 1, 101.0f};
  program.lightcurveChannelCount = 2;
  // The sums are checked inside the event, since the count is already back at 0 once receive
  // returns. The event counts below make sure that this check has run.
  decoderEvents.onLightcurveRow = [this] {
    EXPECT_FLOAT_EQ(buffers.lightcurve.sums[0], 4 * 16.0f);
    EXPECT_FLOAT_EQ(buffers.lightcurve.sums[1], 4 * 16.0f) << "position 11 of the fourth sweep is in the row";
  };
  // A further samples call sends a new STX but goes on in the same sweep: 611 + 188 = 799 samples
  // leave the fourth sweep one short of its 800.
  receive(samples(200 * 3 + 11));  // three sweeps and positions 0..10 of the fourth: record 0 has its count
  EXPECT_EQ(decoderEvents.count("lightcurve row"), 0);
  receive(samples(188));  // up to the fourth sweep's last position but one
  EXPECT_EQ(decoderEvents.count("lightcurve row"), 0);
  receive(samples(1));  // the fourth sweep ends
  EXPECT_EQ(decoderEvents.count("lightcurve row"), 1);
  EXPECT_EQ(buffers.lightcurve.count, 0);
}

TEST_F(DecoderEventsTest, FilesEndAtTheirLengthAndAtAStop) {
  receive(samples(200 * 4 * 10 - 1));
  EXPECT_EQ(decoderEvents.count("file"), 0);
  EXPECT_EQ(decoderEvents.count("sweeps"), 10) << "one per second of sweeps";
  EXPECT_EQ(decoderEvents.sweepsStored, 4 * 10 - 1) << "the last sweep lacks its last sample";
  receive(samples(1));
  EXPECT_EQ(decoderEvents.count("file"), 1);
  EXPECT_EQ(decoderEvents.sweepsStored, 4 * 10);
  // These three samples belong to the second file, which the stop ends long before its 8000.
  receive(samples(3));
  measurement.RequestStop();
  step();  // the stop: the held samples end their file with the next one
  receive(samples(1));
  EXPECT_EQ(decoderEvents.count("file"), 2);
  EXPECT_FALSE(measurement.isFlushRequested());
}

TEST_F(DecoderEventsTest, NothingIsStoredWhileNoProgramIsInForce) {
  // With no program loaded the samples leave no trace at all: neither an index moved nor an event.
  decoderEvents.loaded = false;
  receive(samples(8));
  EXPECT_EQ(buffers.sampleIndex, 0);
  EXPECT_TRUE(decoderEvents.events.empty());
}
