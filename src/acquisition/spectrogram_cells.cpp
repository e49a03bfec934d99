#include "acquisition/spectrogram_cells.h"

#include <algorithm>

std::vector<SpectrogramCell> SpectrogramCells(std::span<const std::uint16_t> positions, int write, int channels,
                                              int columns) {
  std::vector<SpectrogramCell> cells;
  const int length = static_cast<int>(positions.size());
  if (channels <= 0 || columns <= 0 || length == 0) return cells;
  cells.reserve(static_cast<std::size_t>(std::min(length, channels * columns)));
  int slot = (write % length + length - 1) % length;  // the newest sample
  int newer = -1;                                    // position of the sample walked before
  int column = columns;                              // no sweep begun yet
  bool skipping = false;                             // within a sweep still being stored
  for (int walked = 0; walked < length; ++walked, slot = (slot + length - 1) % length) {
    const std::uint16_t recorded = positions[static_cast<std::size_t>(slot)];
    int position = recorded < channels ? recorded : (newer < 0 ? channels - 1 : (newer + channels - 1) % channels);
    if (recorded != kUnwrittenPosition && recorded >= channels) position = -1;  // from a longer program
    const bool sweepBegins = newer < 0 || position < 0 || position >= newer;
    newer = position < 0 ? -1 : position;
    if (sweepBegins) {
      // The newest sweep counts only when it is complete up to its last channel.
      skipping = walked == 0 && position != channels - 1;
      if (!skipping && --column < 0) break;
    }
    if (skipping || position < 0) continue;
    cells.push_back({slot, column, position});
  }
  std::reverse(cells.begin(), cells.end());
  return cells;
}
