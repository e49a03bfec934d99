#pragma once
// A station measuring 200 channels at 4 sweeps per second, and a full
// receive ring of its sample stream that one decoder pass takes: the main
// cycle's heaviest step, as the decoder and upload benchmarks measure it.
#include <cstdint>
#include <string>

#include "station/station.h"
#include "support/idle_timers.h"
#include "support/measurement_drive.h"
#include "support/recording_window.h"

class FullRingStation {
 public:
  FullRingStation() {
    station.program.channelsPerSweep = 200;
    station.program.sweepsPerSecond = 4;
    station.config.filetime = 900;
    station.buffers.AllocateDisplayRings();
    station.buffers.AllocateSpectrogram(200 * 4 * 900);
    station.loader.programLoaded = true;
    StartMeasuring(station);
    TakeClockSnapshot(clock, station.clockSnapshot);
    // 3999 bytes: one STX and 999 samples with changing values, plus 2
    // digits that the next pass completes, as a pass meets them on the line.
    stream.assign(1, '\x02');
    const char* hex = "0123456789ABCDEF";
    for (int i = 0; stream.size() < ReceiveRing::kLength - 1; ++i) {
      stream += {'0', hex[(i >> 8) & 3], hex[(i >> 4) & 15], hex[i & 15]};
    }
    stream.resize(ReceiveRing::kLength - 1);
  }

  // Fills the receive ring with the stream and decodes it, as phase 0 does.
  void decodeFullRing() {
    station.link.receiveRing.write(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
    station.DecodeReceiveRing();
  }

  RecordingWindow window;
  GuiQueue gui;
  ManualClock clock;
  IdleTimers timers;
  Station station{{window, gui, clock, timers, [](std::chrono::milliseconds) {}, {}}};
  std::string stream;
};
