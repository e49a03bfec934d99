#pragma once
// The walk over the display rings that the live plots and the status page
// share: which ring slot holds which sweep's sample at which sweep position.
// Pure functions, any thread.
#include <span>
#include <vector>

#include "acquisition/live_view.h"

// One drawn sample: its slot in the display ring, its column (0 the oldest
// drawn, columns - 1 the newest complete sweep) and its row (its own sweep
// position).
struct SpectrogramCell {
  int slot = 0;
  int column = 0;
  int row = 0;
};

// The cells of the spectrogram from the ring's recorded sweep positions:
// every sample keeps the row of its own sweep position, whatever the ring's
// length, a sweep broken off by a stop or a gap, or a channel count that
// does not divide the ring. Sweeps are told apart where the position stops
// falling (walking back from the newest sample); a sweep still being stored
// is left out. `write` is the slot written next. Unwritten slots continue the
// pattern of their neighbours, so an emptied ring draws whole columns.
// At most `columns` sweeps; oldest cell first. One column is the newest
// complete sweep, which the spectrum shows.
std::vector<SpectrogramCell> SpectrogramCells(std::span<const std::uint16_t> positions, int write, int channels,
                                              int columns);
