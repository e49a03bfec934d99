/*
 * Turns a block of samples into one verdict per channel. The samples counted by note are combined
 * with the backgrounds in judge, which first updates the running share of lone samples, then
 * judges each channel, and last empties the block for the next one. The arrays get their size in
 * reset, so it must come before any indexed call.
 */
#include "detector/channel_mask.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kNeighbours = 4;             // on each side, compared with
constexpr float kNoiseRatio = 3.0f;        // noise this many times above or below the neighbours'
constexpr float kLevelNoises = 12.0f;      // background this many neighbour noises from theirs
constexpr float kAloneMaskShare = 0.05f;   // masked when alone more often than this ...
constexpr float kAloneClearShare = 0.01f;  // ... and clean again only below this

// Reorders the first `count` values, which must be at least one. An even count gives the upper of
// the two middle values: of eight, the fifth smallest.
float Median(std::array<float, 2 * kNeighbours>& values, int count) {
  auto* middle = values.begin() + count / 2;
  std::nth_element(values.begin(), middle, values.begin() + count);
  return *middle;
}

}  // namespace

void ChannelMask::reset(int channels, double blocksPerIntermittentWindow) {
  const auto n = static_cast<std::size_t>(std::max(channels, 0));
  block_.assign(n, Block{});
  aloneShare_.assign(n, 0.0f);
  fault_.assign(n, ChannelFault::None);
  aloneRate_ = static_cast<float>(1.0 / std::max(blocksPerIntermittentWindow, 1.0));
  maskedCount_ = 0;
}

ChannelFault ChannelMask::faultOf(int c, const ChannelBackgrounds& backgrounds) const {
  const Block& b = block_[c];
  // Without samples in the block there is nothing to judge, so the earlier verdict stands.
  if (b.samples == 0) return fault_[c];
  // Tested before saturation, so a channel at 255 throughout is reported as Stuck.
  if (b.low == b.high) return ChannelFault::Stuck;
  if (2 * b.saturated >= b.samples) return ChannelFault::Saturated;
  const bool wasIntermittent = fault_[c] == ChannelFault::Intermittent;
  // Two thresholds keep a channel from flickering: a share of 0.03 keeps an intermittent channel
  // masked but does not mask a clean one.
  if (aloneShare_[c] > (wasIntermittent ? kAloneClearShare : kAloneMaskShare)) return ChannelFault::Intermittent;

  std::array<float, 2 * kNeighbours> levels{}, noises{};
  int count = 0;
  const int channels = static_cast<int>(block_.size());
  for (int k = std::max(0, c - kNeighbours); k <= std::min(channels - 1, c + kNeighbours); ++k) {
    if (k == c || block_[k].low == block_[k].high) continue;
    levels[count] = backgrounds.level(k);
    noises[count] = backgrounds.noise(k);
    ++count;
  }
  if (count < 2) return ChannelFault::None;
  const float noise = Median(noises, count);
  const float level = Median(levels, count);
  const float own = backgrounds.noise(c);
  // With a neighbour median of 1.0, noise above 3.0 or below about 0.33 is a fault.
  if (own > kNoiseRatio * noise || own * kNoiseRatio < noise) return ChannelFault::Noise;
  if (std::fabs(backgrounds.level(c) - level) > kLevelNoises * noise) return ChannelFault::Level;
  return ChannelFault::None;
}

void ChannelMask::judge(const ChannelBackgrounds& backgrounds) {
  for (std::size_t c = 0; c < block_.size(); ++c) {
    const Block& b = block_[c];
    if (b.samples > 0) {
      const float share = static_cast<float>(b.alone) / static_cast<float>(b.samples);
      aloneShare_[c] += aloneRate_ * (share - aloneShare_[c]);
    }
  }
  std::vector<ChannelFault> next(fault_.size());
  for (std::size_t c = 0; c < block_.size(); ++c) next[c] = faultOf(static_cast<int>(c), backgrounds);
  fault_ = std::move(next);
  maskedCount_ = static_cast<int>(std::count_if(fault_.begin(), fault_.end(),
                                                [](ChannelFault f) { return f != ChannelFault::None; }));
  std::fill(block_.begin(), block_.end(), Block{});
}
