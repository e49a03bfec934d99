#include "detector/burst_detector.h"

#include <algorithm>
#include <cmath>

namespace {

// Levels, in the channel's noise.
constexpr float kSampleSigma = 4.5f;    // one sample this far above stands above its background
constexpr float kSmoothedSigma = 1.3f;  // so does a running mean of departures clipped at 3 noise
constexpr float kSmoothingClip = 3.0f;  // departures beyond are taken as this, so one spike moves the means little
constexpr float kSmoothingRate = 0.2f;  // per sweep: a mean over about five sweeps
constexpr float kHoldSigma = 1.0f;      // learning is held from this running mean up
// A slow running mean over about half a minute (kSlowSeconds) finds a faint
// continuum steadily where the quick one only flickers.
constexpr float kSlowSigma = 0.6f;
constexpr float kConfirmShare = 0.5f;     // of a channel's peak, still there a sweep later
constexpr int kMinFollowedChannels = 16;  // that learnt, for a held background to follow their mean move

constexpr int kMinRunChannels = 3;     // channels above the background in one run
constexpr int kMaxRunGap = 1;          // clean channels below it that a run bridges
constexpr int kJoinChannels = 2;       // a run joins an event this near its channels

// Time constants and intervals, in seconds.
constexpr double kLevelSeconds = 60;
constexpr double kNoiseSeconds = 300;
constexpr double kSlowSeconds = 30;
constexpr double kSettleSeconds = 30;        // no events before the backgrounds have learnt
constexpr double kBlockSeconds = 16;         // the mask is judged once a block
constexpr double kIntermittentSeconds = 1200;
constexpr double kMaxHeldSeconds = 2700;     // a level that stays up this long is the new background
constexpr double kMaxEventSeconds = 4 * 3600;
constexpr double kMinQuietSeconds = 3;       // after its last sample above, before an event is final ...
constexpr double kQuietShare = 0.1;          // ... or this share of its length, if longer ...
constexpr double kMaxQuietSeconds = 8;       // ... but never more
constexpr double kMaxGapSeconds = 5;         // a longer pause of the sweeps ends every event

// Classification.
constexpr int kMaxSingleSweeps = 2;
constexpr double kFastDriftMHzPerS = 2.5;    // type III drifts faster (towards lower frequencies)
constexpr double kSlowDriftMHzPerS = 0.02;   // type II drifts at least this
constexpr double kMaxFastSeconds = 120;
constexpr double kMinSlowSeconds = 45;
constexpr double kMinContinuumSeconds = 60;
constexpr double kBroadShare = 0.25;         // of the clean channels at once: broadband
constexpr int kMinFastChannels = 8;          // a type III is seen over at least this many channels

std::uint64_t SweepsOf(double seconds, double sweepsPerSecond) {
  return static_cast<std::uint64_t>(std::ceil(seconds * sweepsPerSecond));
}

}  // namespace

std::vector<BurstEvent> BurstDetector::setProgram(std::string name, std::span<const float> frequenciesMHz,
                                                  double sweepsPerSecond) {
  std::vector<BurstEvent> out = finish();
  program_ = std::move(name);
  frequencies_.assign(frequenciesMHz.begin(), frequenciesMHz.end());
  sweepsPerSecond_ = sweepsPerSecond > 0 ? sweepsPerSecond : 1;
  const int channels = static_cast<int>(frequencies_.size());
  sampleSpacingMs_ = channels > 0 ? 1000.0 / sweepsPerSecond_ / channels : 0;
  slowRate_ = static_cast<float>(std::min(1.0, 1.0 / (kSlowSeconds * sweepsPerSecond_)));

  sky_.clear();
  for (int p = channels > kHousekeepingPositions ? kHousekeepingPositions : 0; p < channels; ++p) sky_.push_back(p);
  std::stable_sort(sky_.begin(), sky_.end(), [this](int a, int b) { return frequencies_[a] < frequencies_[b]; });
  skyMHz_.clear();
  for (const int p : sky_) skyMHz_.push_back(frequencies_[p]);

  const int n = static_cast<int>(sky_.size());
  backgrounds_.reset(n, kLevelSeconds * sweepsPerSecond_, kNoiseSeconds * sweepsPerSecond_);
  blockSweeps_ = std::max<std::uint64_t>(1, SweepsOf(kBlockSeconds, sweepsPerSecond_));
  mask_.reset(n, kIntermittentSeconds * sweepsPerSecond_ / static_cast<double>(blockSweeps_));
  sigma_.assign(n, 0.0f);
  smoothed_.assign(n, 0.0f);
  slow_.assign(n, 0.0f);
  above_.assign(n, 0);
  inRun_.assign(n, 0);
  heldSweeps_.assign(n, 0);
  settleSweeps_ = std::max(SweepsOf(kSettleSeconds, sweepsPerSecond_), blockSweeps_);
  maxHeldSweeps_ = SweepsOf(kMaxHeldSeconds, sweepsPerSecond_);
  maxEventSweeps_ = SweepsOf(kMaxEventSeconds, sweepsPerSecond_);
  quietSweeps_ = std::max<std::uint64_t>(2, SweepsOf(kMinQuietSeconds, sweepsPerSecond_));
  sweeps_ = 0;
  return out;
}

ChannelFault BurstDetector::fault(int position) const {
  for (std::size_t k = 0; k < sky_.size(); ++k) {
    if (sky_[k] == position) return mask_.fault(static_cast<int>(k));
  }
  return ChannelFault::None;
}

std::vector<int> BurstDetector::badPositions() const {
  std::vector<int> positions;
  for (std::size_t k = 0; k < sky_.size(); ++k) {
    if (mask_.masked(static_cast<int>(k))) positions.push_back(sky_[k]);
  }
  std::sort(positions.begin(), positions.end());
  return positions;
}

std::int64_t BurstDetector::sampleMs(std::int64_t startMs, int sky) const {
  return startMs + std::llround(sky_[sky] * sampleSpacingMs_);
}

std::vector<BurstEvent> BurstDetector::addSweep(std::span<const std::uint8_t> bytes, std::int64_t startMs) {
  std::vector<BurstEvent> out;
  if (bytes.size() != frequencies_.size() || sky_.empty()) return out;
  if (sweeps_ > 0 && startMs <= lastStartMs_) return out;
  if (sweeps_ > 0 && startMs - lastStartMs_ > std::llround(kMaxGapSeconds * 1000)) closeQuietEvents(out, true);
  lastStartMs_ = startMs;
  ++sweeps_;

  measure(bytes);
  findRuns();
  noteForMask(bytes);
  confirmPeaks(false);
  if (sweeps_ > settleSweeps_) growEvents(startMs);
  learnQuiet(bytes);
  if (sweeps_ % blockSweeps_ == 0) mask_.judge(backgrounds_);
  closeQuietEvents(out, false);
  return out;
}

std::vector<BurstEvent> BurstDetector::finish() {
  std::vector<BurstEvent> out;
  closeQuietEvents(out, true);
  return out;
}

void BurstDetector::measure(std::span<const std::uint8_t> bytes) {
  const bool settled = sweeps_ > settleSweeps_;
  for (std::size_t k = 0; k < sky_.size(); ++k) {
    const int c = static_cast<int>(k);
    const float sigma = backgrounds_.sigmaAbove(c, bytes[sky_[k]]);
    sigma_[k] = sigma;
    const float clipped = std::clamp(sigma, -kSmoothingClip, kSmoothingClip);
    smoothed_[k] += kSmoothingRate * (clipped - smoothed_[k]);
    slow_[k] += slowRate_ * (clipped - slow_[k]);
    above_[k] = settled && (sigma >= kSampleSigma || smoothed_[k] >= kSmoothedSigma || slow_[k] >= kSlowSigma);
  }
}

// Runs of adjacent clean channels above their background; masked channels
// in between are passed over, a single clean one below it is bridged.
void BurstDetector::findRuns() {
  runs_.clear();
  std::fill(inRun_.begin(), inRun_.end(), 0);
  const int n = static_cast<int>(sky_.size());
  int first = -1, last = -1, count = 0, gap = 0;
  const auto close = [&] {
    if (count >= kMinRunChannels) {
      runs_.push_back({first, last});
      for (int k = first; k <= last; ++k) inRun_[k] = above_[k] && !mask_.masked(k);
    }
    first = -1, count = 0, gap = 0;
  };
  for (int k = 0; k < n; ++k) {
    if (mask_.masked(k)) continue;
    if (above_[k]) {
      if (first < 0) first = k;
      last = k;
      ++count;
      gap = 0;
    } else if (first >= 0 && ++gap > kMaxRunGap) {
      close();
    }
  }
  close();
}

void BurstDetector::noteForMask(std::span<const std::uint8_t> bytes) {
  for (std::size_t k = 0; k < sky_.size(); ++k) {
    const bool alone = above_[k] && !inRun_[k];
    mask_.note(static_cast<int>(k), bytes[sky_[k]], alone);
  }
}

int BurstDetector::eventFor(const Run& run) {
  int found = -1;
  for (int i = 0; i < static_cast<int>(events_.size()); ++i) {
    OpenEvent& e = events_[i];
    if (run.low > e.high + kJoinChannels || run.high < e.low - kJoinChannels) continue;
    if (found < 0) {
      found = i;
    } else {
      merge(events_[found], e);
      events_.erase(events_.begin() + i);
      --i;
    }
  }
  return found;
}

void BurstDetector::merge(OpenEvent& into, OpenEvent& from) {
  into.startMs = std::min(into.startMs, from.startMs);
  into.endMs = std::max(into.endMs, from.endMs);
  if (from.peakSigma > into.peakSigma) into.peakSigma = from.peakSigma, into.peakMs = from.peakMs;
  if (from.rawPeakSigma > into.rawPeakSigma) into.rawPeakSigma = from.rawPeakSigma, into.rawPeakMs = from.rawPeakMs;
  into.low = std::min(into.low, from.low);
  into.high = std::max(into.high, from.high);
  into.firstSweep = std::min(into.firstSweep, from.firstSweep);
  // Their sweeps may coincide: the longer of the two counts.
  into.activeSweeps = std::max(into.activeSweeps, from.activeSweeps);
  into.lastSweep = std::max(into.lastSweep, from.lastSweep);
  into.channelSweeps += from.channelSweeps;
  for (std::size_t k = 0; k < into.channelPeak.size(); ++k) {
    if (from.pendingPeak[k] > into.pendingPeak[k]) {
      into.pendingPeak[k] = from.pendingPeak[k];
      into.pendingPeakMs[k] = from.pendingPeakMs[k];
    }
    if (from.channelPeak[k] > into.channelPeak[k]) {
      into.channelPeak[k] = from.channelPeak[k];
      into.channelPeakMs[k] = from.channelPeakMs[k];
    }
  }
}

// A channel's peak counts once the next sweep shows the channel still up:
// one sweep of impulsive interference over a burst is no peak of the burst.
void BurstDetector::confirmPeaks(bool all) {
  for (OpenEvent& e : events_) {
    for (std::size_t k = 0; k < e.pendingPeak.size(); ++k) {
      const float peak = e.pendingPeak[k];
      if (peak <= 0) continue;
      if (all || sigma_[k] >= kConfirmShare * peak) {
        e.channelPeak[k] = peak;
        e.channelPeakMs[k] = e.pendingPeakMs[k];
        if (peak > e.peakSigma) e.peakSigma = peak, e.peakMs = e.pendingPeakMs[k];
      }
      e.pendingPeak[k] = 0;
    }
  }
}

void BurstDetector::growEvents(std::int64_t startMs) {
  constexpr std::size_t kMaxOpenEvents = 64;  // more than the runs one sweep can hold
  for (const Run& run : runs_) {
    int i = eventFor(run);
    if (i < 0) {
      if (events_.size() >= kMaxOpenEvents) continue;
      OpenEvent e;
      e.startMs = sampleMs(startMs, run.low);
      e.endMs = e.startMs;
      e.peakMs = e.rawPeakMs = e.startMs;
      e.low = run.low, e.high = run.high;
      e.firstSweep = sweeps_;
      e.channelPeak.assign(sky_.size(), 0.0f);
      e.channelPeakMs.assign(sky_.size(), 0);
      e.pendingPeak.assign(sky_.size(), 0.0f);
      e.pendingPeakMs.assign(sky_.size(), 0);
      events_.push_back(std::move(e));
      i = static_cast<int>(events_.size()) - 1;
    }
    OpenEvent& e = events_[i];
    if (e.lastSweep != sweeps_) {
      ++e.activeSweeps;
      e.lastSweep = sweeps_;
    }
    e.low = std::min(e.low, run.low);
    e.high = std::max(e.high, run.high);
    for (int k = run.low; k <= run.high; ++k) {
      if (!inRun_[k]) continue;
      const std::int64_t at = sampleMs(startMs, k);
      e.startMs = std::min(e.startMs, at);
      e.endMs = std::max(e.endMs, at);
      e.channelSweeps += 1;
      if (sigma_[k] > e.channelPeak[k]) e.pendingPeak[k] = sigma_[k], e.pendingPeakMs[k] = at;
      if (sigma_[k] > e.rawPeakSigma) e.rawPeakSigma = sigma_[k], e.rawPeakMs = at;
    }
  }
}

// Samples of a candidate do not teach the background, unless a level has
// stayed up so long that it is the background now. A held background still
// follows what the whole band does meanwhile (the Sun's daily course, a
// change of gain): it moves by the mean move, in noise, of the clean
// channels that learnt.
void BurstDetector::learnQuiet(std::span<const std::uint8_t> bytes) {
  const bool settled = sweeps_ > settleSweeps_;
  double moved = 0;
  int learnt = 0;
  for (std::size_t k = 0; k < sky_.size(); ++k) {
    const int c = static_cast<int>(k);
    const bool masked = mask_.masked(c);
    // The slow mean holds nothing: a background that lags a steady rise of the
    // band would hold itself back ever further.
    const bool hold = settled && !masked && (above_[k] || smoothed_[k] >= kHoldSigma);
    heldSweeps_[k] = hold ? heldSweeps_[k] + 1 : 0;
    if (hold && heldSweeps_[k] <= maxHeldSweeps_) continue;
    const float before = backgrounds_.level(c);
    backgrounds_.learn(c, bytes[sky_[k]]);
    if (!masked) moved += (backgrounds_.level(c) - before) / backgrounds_.noise(c), ++learnt;
  }
  if (learnt < kMinFollowedChannels) return;
  const auto move = static_cast<float>(moved / learnt);
  for (std::size_t k = 0; k < sky_.size(); ++k) {
    if (heldSweeps_[k] > 0 && heldSweeps_[k] <= maxHeldSweeps_) backgrounds_.shift(static_cast<int>(k), move);
  }
}

// Sweeps without a run before an event is over: longer for a long one,
// whose fainter stretches may lose a few sweeps.
std::uint64_t BurstDetector::quietSweepsOf(const OpenEvent& e) const {
  const double lengthSeconds = static_cast<double>(e.endMs - e.startMs) / 1000.0;
  return std::max(quietSweeps_,
                  SweepsOf(std::min(kMaxQuietSeconds, lengthSeconds * kQuietShare), sweepsPerSecond_));
}

void BurstDetector::closeQuietEvents(std::vector<BurstEvent>& out, bool all) {
  if (all) confirmPeaks(true);
  for (std::size_t i = 0; i < events_.size();) {
    const OpenEvent& e = events_[i];
    const bool over = e.lastSweep + quietSweepsOf(e) <= sweeps_ || sweeps_ - e.firstSweep >= maxEventSweeps_;
    if (all || over) {
      // Without one sample far above its background, an event is the running
      // means' reading of a background that moved: no candidate.
      if (e.rawPeakSigma >= kSampleSigma) out.push_back(finalEvent(e));
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// The least-squares slope of frequency over the time of each channel's
// peak, each channel weighted by its peak.
double BurstDetector::driftOf(const OpenEvent& e) const {
  double w = 0, t = 0, f = 0;
  for (int k = e.low; k <= e.high; ++k) {
    const double weight = e.channelPeak[k];
    if (weight <= 0) continue;
    w += weight;
    t += weight * static_cast<double>(e.channelPeakMs[k] - e.startMs) / 1000.0;
    f += weight * skyMHz_[k];
  }
  if (w <= 0) return 0;
  const double tMean = t / w, fMean = f / w;
  double tt = 0, tf = 0;
  for (int k = e.low; k <= e.high; ++k) {
    const double weight = e.channelPeak[k];
    if (weight <= 0) continue;
    const double dt = static_cast<double>(e.channelPeakMs[k] - e.startMs) / 1000.0 - tMean;
    tt += weight * dt * dt;
    tf += weight * dt * (skyMHz_[k] - fMean);
  }
  return tt > 0 ? tf / tt : 0;
}

BurstType BurstDetector::typeOf(const OpenEvent& e, double drift) const {
  if (e.activeSweeps <= kMaxSingleSweeps) return BurstType::SINGLE;
  const double seconds = static_cast<double>(e.endMs - e.startMs) / 1000.0;
  const int clean = static_cast<int>(sky_.size()) - mask_.maskedCount();
  const double share = e.channelSweeps / e.activeSweeps / std::max(clean, 1);
  if (drift <= -kFastDriftMHzPerS && seconds <= kMaxFastSeconds && e.high - e.low + 1 >= kMinFastChannels) {
    return BurstType::III;
  }
  if (seconds >= kMinContinuumSeconds && share >= kBroadShare && std::fabs(drift) < kFastDriftMHzPerS) {
    return BurstType::IV;
  }
  if (seconds >= kMinSlowSeconds && share < kBroadShare && drift <= -kSlowDriftMHzPerS &&
      drift > -kFastDriftMHzPerS) {
    return BurstType::II;
  }
  return BurstType::UNCLF;
}

BurstEvent BurstDetector::finalEvent(const OpenEvent& e) const {
  BurstEvent event;
  event.startMs = e.startMs;
  // An event of impulses alone has no peak confirmed: its highest sample is its peak.
  const bool confirmed = e.peakSigma > 0;
  event.peakMs = confirmed ? e.peakMs : e.rawPeakMs;
  event.endMs = e.endMs;
  event.lowMHz = skyMHz_[e.low];
  event.highMHz = skyMHz_[e.high];
  event.peakSigma = confirmed ? e.peakSigma : e.rawPeakSigma;
  const double drift = driftOf(e);
  event.type = typeOf(e, drift);
  event.driftMHzPerS = event.type == BurstType::SINGLE ? 0 : drift;
  return event;
}
