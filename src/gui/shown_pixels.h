#pragma once
// The pixels of a picture as the window last showed them, to tell which
// rectangle of the picture a redraw changed: a plot window repaints that
// rectangle alone (and the controls over it), not the whole window.
//
// Keeps a copy of the part of the picture the window shows (the picture
// within its client area), the same pixel format. A window that changes its
// picture only in its redraw, and hands every redraw's picture to
// takeChanges, shows the kept pixels wherever it paints between redraws.
// GUI thread only.
#include <QImage>
#include <QRect>

class ShownPixels {
 public:
  // The smallest rectangle that holds every pixel of `picture` within
  // `shown` (a rectangle at the origin, cut to the picture) that differs
  // from the pixels kept, which then become those of `picture`. All of
  // `shown` when its size differs from the last call's (nothing is kept
  // then); empty when nothing changed.
  QRect takeChanges(const QImage& picture, QRect shown);

 private:
  QImage kept_;
};
