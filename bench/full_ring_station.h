#pragma once
// A station measuring 200 channels at 4 sweeps per second, and a full
// receive ring of its sample stream that one decoder pass takes: the main
// cycle's heaviest step, as the decoder and upload benchmarks measure it.
#include <cstdint>
#include <string>

#include "support/station_driver.h"
#include "support/test_station.h"

class FullRingStation {
 public:
  // Files of 900 s, as a station records them; no FITS files are written.
  FullRingStation() {
    Station& s = test.buildReadingStationFile("[filetime]=900\n[fitsenable]=0\n");
    ready = test.load(ProgramText(200, 4)) && StartMeasuring(s);
    StationDriver(s).ReadClock();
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
    StationDriver(test.station()).ReceiveBytes(stream);
    StationDriver(test.station()).DecodeReceiveRing();
  }

  TestStation test;
  bool ready = false;  // the program is in force and the station measures
  std::string stream;
};
