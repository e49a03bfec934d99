// Arbitrary bytes as the receiver's stream, handed through the receive ring
// to the decoder of a fresh station that is acquiring, so samples are stored
// and light-curve rows and FITS files written into the scratch folder.
//
// The first byte chooses the set-up: bits 0-3 the channels per sweep (1-16),
// bit 4 a charge-pump tuner, bits 5-6 the measurement mode, bit 7 whether a
// calibration is loaded. The rest is the stream, fed in pieces of up to 61
// bytes with one decoder pass and 20 ms of clock per piece.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "scratch_folder.h"
#include "station/station.h"
#include "support/idle_timers.h"
#include "support/measurement_drive.h"
#include "support/recording_window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ScratchFolder& folder = ScratchFolder::instance();
  RecordingWindow window;
  GuiQueue gui;
  IdleTimers timers;
  ManualClock clock{LocalTime{2026, 12, 13, 23, 59, 59, 0}};
  Station s(StationServices{window, gui, clock, timers, [](std::chrono::milliseconds) {},
                            [](unsigned) { return std::string(); }});

  const std::uint8_t setup = data[0];
  const int channels = 1 + (setup & 0x0F);
  s.config.datapath = folder.prefix();
  s.config.lcpath = folder.prefix();
  s.config.instrument = "FUZZ";
  s.config.fitsenable = 1;
  s.config.quicklook = 0;  // the pictures are not the decoder's; their reader has tests of its own
  s.config.filetime = 1;
  s.config.mmode = "1238"[(setup >> 5) & 3];
  s.calibration.calibrationLoaded = (setup & 0x80) != 0;
  s.program.channelsPerSweep = channels;
  s.program.sweepsPerSecond = 2;
  s.program.testpointChannel = channels / 2;
  s.program.lightcurveChannelCount = 2;
  s.program.lightcurveChannels[0] = {0, 3, 45.0f};
  s.program.lightcurveChannels[1] = {channels - 1, 1, 870.0f};
  s.buffers.AllocateDisplayRings();
  s.buffers.AllocateSpectrogram(static_cast<std::size_t>(channels) * 2);
  s.buffers.columnsPerFile = 2;
  StartMeasuring(s);
  s.loader.programLoaded = true;
  TakeClockSnapshot(clock, s.clockSnapshot);
  if (setup & 0x10) {
    const std::string_view tuner = "$CRX:ChargePump\r";
    s.link.receiveRing.write(reinterpret_cast<const std::uint8_t*>(tuner.data()), tuner.size());
    s.DecodeReceiveRing();
  }

  const std::uint8_t* stream = data + 1;
  std::size_t left = size - 1;
  while (left > 0) {
    const std::size_t stored = s.link.receiveRing.write(stream, std::min<std::size_t>(left, 61));
    stream += stored;
    left -= stored;
    clock.advanceMilliseconds(20);
    TakeClockSnapshot(clock, s.clockSnapshot);
    s.DecodeReceiveRing();
    gui.drain();
  }
  folder.empty();
  return 0;
}
