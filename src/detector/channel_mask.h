#pragma once
// Which channels are left out of the detection, and why: judged block by
// block from what each channel did in the block and how its background and
// noise compare with those of its neighbours in frequency. Interference is
// recognised along frequency only (a channel unlike its neighbours), never
// along time, which would remove the broadband transients bursts are.
//
// Channels are indexed in frequency order. One thread.
#include <cstdint>
#include <vector>

#include "detector/channel_background.h"

enum class ChannelFault {
  None,
  Stuck,         // the same byte all through a block (dead or stuck)
  Saturated,     // at the top of the byte range for half a block or more
  Noise,         // noise far above or below its neighbours'
  Level,         // background far above or below its neighbours'
  Intermittent,  // often above its background while its neighbours are not: a carrier that comes and goes
};

class ChannelMask {
 public:
  void reset(int channels, double blocksPerIntermittentWindow);

  // One sample of channel c in the current block; `alone` when it stood
  // above its background and no neighbours stood with it.
  void note(int c, std::uint8_t value, bool alone) {
    Block& b = block_[c];
    b.low = std::min(b.low, value);
    b.high = std::max(b.high, value);
    b.saturated += value == 255;
    b.alone += alone;
    ++b.samples;
  }
  // Closes the block: judges every channel and starts the next block.
  void judge(const ChannelBackgrounds& backgrounds);

  bool masked(int c) const { return fault_[c] != ChannelFault::None; }
  ChannelFault fault(int c) const { return fault_[c]; }
  int maskedCount() const { return maskedCount_; }

 private:
  struct Block {
    std::uint8_t low = 255, high = 0;
    std::uint32_t saturated = 0, alone = 0, samples = 0;
  };
  ChannelFault faultOf(int c, const ChannelBackgrounds& backgrounds) const;

  std::vector<Block> block_;
  std::vector<float> aloneShare_;  // running share of samples standing alone
  std::vector<ChannelFault> fault_;
  float aloneRate_ = 0;
  int maskedCount_ = 0;
};
