// Arbitrary bytes as the receiver's stream, handed through the receive ring
// to the decoder of a fresh station that is acquiring, so samples are stored
// and light-curve rows and FITS files written into the scratch folder.
//
// The first byte chooses the set-up, written as the station's own files and
// loaded as at start-up: bits 0-3 the channels per sweep (1-16), bit 4 a
// charge-pump tuner, bits 5-6 the measurement mode, bit 7 whether a
// calibration file comes with the program. The rest is the stream, fed in
// pieces of up to 61 bytes with one decoder pass and 20 ms of clock per piece.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "scratch_folder.h"
#include "station/station.h"
#include "support/idle_timers.h"
#include "support/measurement_drive.h"
#include "support/program_load.h"
#include "support/recording_window.h"
#include "support/station_driver.h"

namespace {

void WriteText(const ScratchFolder& folder, const std::string& name, const std::string& text) {
  folder.write(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Two sweeps per second, test point in mid-sweep, light curves of the first
// channel (every 3 sweeps) and the last.
std::string Program(int channels) {
  std::string text = "[number_of_measurements_per_sweep]=" + std::to_string(channels) +
                     "\n[number_of_sweeps_per_second]=2\n[external_lo]=0.0\n[on_line_testpoint_number]=" +
                     std::to_string(channels / 2 + 1) + "\n";
  for (int k = 1; k <= channels; ++k) {
    const int mark = k == 1 ? 3 : k == channels ? 1 : 0;
    text += "[" + std::string(4 - std::to_string(k).size(), '0') + std::to_string(k) + "]=" +
            std::to_string(45.0 + 825.0 * (k - 1) / 15.0) + "," + std::to_string(mark) + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ScratchFolder& folder = ScratchFolder::instance();
  std::filesystem::current_path(folder.path());  // where the station reads "mervane.cfg"
  const std::uint8_t setup = data[0];
  const int channels = 1 + (setup & 0x0F);
  // No pictures: they are not the decoder's, and their reader has tests of its own.
  WriteText(folder, "mervane.cfg",
            "[datapath]=" + folder.prefix() + "\n[lcpath]=" + folder.prefix() + "\n[logpath]=" + folder.prefix() +
                "\n[ovspath]=" + folder.prefix() + "\n[instrument]=FUZZ\n[fitsenable]=1\n[quicklook]=0\n" +
                "[filetime]=1\n[mmode]=" + "1238"[(setup >> 5) & 3] + "\n");
  WriteText(folder, "FRQ00001.CFG", Program(channels));
  if (setup & 0x80) WriteText(folder, "CAL00001.prn", "heading\n1,1.5,40,25,2,200\n2,1.5,40,25,2,200\n");

  RecordingWindow window;
  StationQueue gui;
  IdleTimers timers;
  ManualClock clock{LocalTime{2026, 12, 13, 23, 59, 59, 0}};
  Station s(StationServices{window, gui, clock, timers, [](std::chrono::milliseconds) {},
                            [](unsigned) { return std::string(); }});
  StationDriver(s).ReadStationConfig(true);
  StationDriver(s).OpenHostLog();
  if (!LoadProgram(s, gui, folder.path() / "FRQ00001.CFG") || !StartMeasuring(s)) __builtin_trap();
  StationDriver(s).ReadClock();
  if (setup & 0x10) {
    StationDriver(s).ReceiveBytes("$CRX:ChargePump\r");
    StationDriver(s).DecodeReceiveRing();
  }

  const std::uint8_t* stream = data + 1;
  std::size_t left = size - 1;
  while (left > 0) {
    const std::size_t stored = StationDriver(s).ReceiveBytes(std::span(stream, std::min<std::size_t>(left, 61)));
    stream += stored;
    left -= stored;
    clock.advanceMilliseconds(20);
    StationDriver(s).ReadClock();
    StationDriver(s).DecodeReceiveRing();
    gui.drain();
  }
  folder.empty();
  return 0;
}
