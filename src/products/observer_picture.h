#pragma once
// The picture an observer reads, made from a grid of recorded values: each
// channel's background (a low quantile of its own values in the grid, which
// a burst over most of the grid's time does not pull up) subtracted, the
// colour levels stretched from quantiles of what is left so that the noise
// fills the scale's lower part and a burst stands out, the marks' masked
// channels grey and left out of the levels and the flux, each event's box
// with its type, and per column the summed flux of the clean channels.
// Plain functions on the caller's grid, any thread.
#include "products/picture_marks.h"
#include "products/quicklook_picture.h"

// `grid` for an observer, as described above. Quantiles are taken over an
// evenly spaced sample of the values that are there (a day's picture is
// mostly gaps): about 256 per channel and 16 Ki in all, so the cost does not
// grow with the grid beyond a few passes over its cells.
void ShowForObserver(PictureGrid& grid, const PictureMarks& marks);

// `grid` in `style`: for an observer as above, or left as recorded.
PictureGrid InStyle(PictureGrid grid, PictureStyle style, const PictureMarks& marks);
