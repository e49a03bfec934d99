#pragma once
// Finds burst candidates in complete sweeps of display bytes (the bytes that
// go into the FITS files), as they come.
//
// Per sky channel it keeps a running background and noise (learnt only from
// samples that are not part of a candidate, so neither a burst nor a long
// continuum pulls it up) and a mask of bad channels. A sweep's clean
// channels that stand above their background (one sample far above, or a
// short running mean above) form runs of adjacent channels in frequency;
// runs of several channels are grouped over sweeps into events while they
// overlap the channels an event has had. An event is final a few seconds after its last
// sample above the background, and at most 10 s after it.
//
// The first eight positions of a sweep of more than eight channels carry
// housekeeping bytes and are left out. Work per sweep: a few passes over its
// channels; memory: a few numbers per channel and per open event. Fed by one
// thread; holds no clock: time is the sweeps' own.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "detector/burst_event.h"
#include "detector/channel_background.h"
#include "detector/channel_mask.h"

class BurstDetector {
 public:
  static constexpr int kHousekeepingPositions = 8;
  static constexpr std::int64_t kMaxQuietBeforeFinalMs = 10000;

  // A new frequency program: channel frequencies (MHz) in sweep order and its
  // sweep rate. Everything learnt before is forgotten; the events still open
  // are final and returned.
  std::vector<BurstEvent> setProgram(std::string name, std::span<const float> frequenciesMHz, double sweepsPerSecond);

  // One complete sweep, its first sample at `startMs` (UTC, ms since 1970).
  // A sweep of another length than the program's, or not later than the
  // last one, is ignored. Returns the events that became final.
  std::vector<BurstEvent> addSweep(std::span<const std::uint8_t> bytes, std::int64_t startMs);
  // The end of the data: every open event is final now.
  std::vector<BurstEvent> finish();

  const std::string& program() const { return program_; }
  int channels() const { return static_cast<int>(frequencies_.size()); }
  // Channels left out: the housekeeping positions and the bad channels.
  int maskedChannels() const { return channels() - static_cast<int>(sky_.size()) + mask_.maskedCount(); }
  // The bad channel at sweep position `position`, with the reason (None when clean or not sky).
  ChannelFault fault(int position) const;
  // The sweep positions of the bad channels, in ascending order (the housekeeping positions not among them).
  std::vector<int> badPositions() const;

 private:
  struct OpenEvent {
    std::int64_t startMs = 0, endMs = 0, peakMs = 0, rawPeakMs = 0;
    float peakSigma = 0;     // the highest confirmed peak of a channel
    float rawPeakSigma = 0;  // the highest sample
    int low = 0, high = 0;              // sky index (frequency order), over the event's life
    std::uint64_t firstSweep = 0, lastSweep = 0;
    std::uint32_t activeSweeps = 0;
    double channelSweeps = 0;           // sum over its sweeps of its channels above the background
    std::vector<float> channelPeak;     // per sky index, sigma; 0 where it never stood
    std::vector<std::int64_t> channelPeakMs;
    std::vector<float> pendingPeak;     // a higher sample of the last sweep, until the next confirms it
    std::vector<std::int64_t> pendingPeakMs;
  };
  struct Run {
    int low, high;  // sky indexes of the first and last channel above the background
  };

  void measure(std::span<const std::uint8_t> bytes);
  void findRuns();
  void noteForMask(std::span<const std::uint8_t> bytes);
  void confirmPeaks(bool all);
  void growEvents(std::int64_t startMs);
  void learnQuiet(std::span<const std::uint8_t> bytes);
  void closeQuietEvents(std::vector<BurstEvent>& out, bool all);
  std::uint64_t quietSweepsOf(const OpenEvent& e) const;
  int eventFor(const Run& run);
  void merge(OpenEvent& into, OpenEvent& from);
  BurstEvent finalEvent(const OpenEvent& e) const;
  BurstType typeOf(const OpenEvent& e, double driftMHzPerS) const;
  double driftOf(const OpenEvent& e) const;
  std::int64_t sampleMs(std::int64_t startMs, int sky) const;

  std::string program_;
  std::vector<float> frequencies_;  // per sweep position
  double sweepsPerSecond_ = 1;
  double sampleSpacingMs_ = 0;      // between two positions of one sweep
  float slowRate_ = 0;              // of the slow running mean, per sweep
  std::vector<int> sky_;            // sky index (frequency order) -> sweep position
  std::vector<float> skyMHz_;

  ChannelBackgrounds backgrounds_;  // per sky index
  ChannelMask mask_;
  std::vector<float> sigma_, smoothed_, slow_;  // this sweep's departure; its quick and slow running means, clipped
  std::vector<std::uint8_t> above_;      // clean and above the background in this sweep
  std::vector<std::uint8_t> inRun_;
  std::vector<std::uint32_t> heldSweeps_;  // sweeps in a row a channel's learning was held
  std::vector<Run> runs_;
  std::vector<OpenEvent> events_;

  std::uint64_t sweeps_ = 0;
  std::int64_t lastStartMs_ = 0;
  std::uint64_t settleSweeps_ = 0, blockSweeps_ = 0, maxHeldSweeps_ = 0, quietSweeps_ = 0;
  std::uint64_t maxEventSweeps_ = 0;
};
