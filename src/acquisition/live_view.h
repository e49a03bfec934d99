#pragma once
// What the live plot windows draw: the newest samples as they are stored,
// kept in three rings of fixed length, and the pacing of the plots' redraws.
//
// Owns: the newest raw values of every stored sample, the raw value of the
// test-point channel once per sweep, the newest display bytes with the sweep
// position of each, the positions the next samples are written to, and which
// plots are due at the next second of sweeps.
// In: acquisition allocates the rings at start-up, stores every sample the
// decoder places (StoreSample), empties them when a program is put in force
// or a measurement restarts, and releases them at shutdown; at every second
// of sweeps it takes the plots due (SecondOfSweeps) and hands them on.
// Out: the windows read it through a const reference and change nothing.
// Thread: the station's thread only; the loader hands its clearing to
// that thread, so a sample never lands in freed memory.
#include <cstdint>
#include <optional>
#include <vector>

// The sweep position recorded for a slot nothing has been written to since
// the rings were emptied.
inline constexpr std::uint16_t kUnwrittenPosition = 0xFFFF;

// The plots to redraw at one second of sweeps.
struct PlotsDue {
  bool spectrum = false;
  bool spectrogram = false;
  bool lightcurve = false;
};

class LiveView {
 public:
  // At the start-up configuration read: the rings at their fixed lengths, emptied.
  void Allocate();
  // Zeroes every ring and all write positions, keeping their lengths.
  void Clear();
  // At shutdown: the rings' memory is given back.
  void Release();

  // One stored sample: its raw value and display byte at sweep position
  // `sweepPosition`; `testpoint` when it is the test-point channel's.
  void StoreSample(std::int32_t raw, std::uint8_t displayByte, int sweepPosition, bool testpoint);

  // A second's worth of sweeps is stored: the plots to redraw now. The light
  // curve and spectrum take turns with the spectrogram, so one second never
  // redraws all three.
  PlotsDue SecondOfSweeps();

  // The raw value of every stored sample, the newest ones; the next is written at rawWrite().
  const std::vector<std::int32_t>& recentRawValues() const { return recentRaw_; }
  int rawWrite() const { return rawWrite_; }
  // The test-point channel's raw value, one per sweep; the next is written at testpointWrite().
  const std::vector<std::int32_t>& testpointValues() const { return testpoint_; }
  int testpointWrite() const { return testpointWrite_; }
  // The display byte of every stored sample and, slot for slot, its sweep
  // position, so each one is drawn at its own channel even when a sweep was
  // broken off or the channel count does not divide the ring's length. The
  // next is written at displayWrite(). Every sample goes into the raw and the
  // display ring together, so the shorter raw ring holds the raw values of
  // the newest display bytes.
  const std::vector<std::uint8_t>& recentDisplayBytes() const { return recentDisplay_; }
  const std::vector<std::uint16_t>& recentSweepPositions() const { return recentPosition_; }
  int displayWrite() const { return displayWrite_; }

  // The raw value of the sample in display slot `displaySlot`; none once the
  // raw ring no longer holds it.
  std::optional<std::int32_t> rawValueOf(int displaySlot) const;

 private:
  std::vector<std::int32_t> recentRaw_;
  std::vector<std::int32_t> testpoint_;
  std::vector<std::uint8_t> recentDisplay_;
  std::vector<std::uint16_t> recentPosition_;
  int rawWrite_ = 0;
  int testpointWrite_ = 0;
  int displayWrite_ = 0;
  bool spectrogramsTurn_ = false;  // at the next second of sweeps
};
