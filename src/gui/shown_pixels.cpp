#include "gui/shown_pixels.h"

#include <algorithm>
#include <cstring>

QRect ShownPixels::takeChanges(const QImage& picture, QRect shown) {
  shown = QRect(QPoint(0, 0), shown.size()) & picture.rect();
  if (shown.isEmpty()) {
    kept_ = QImage();
    return {};
  }
  // Pixels are compared as 32-bit words; any other picture counts as changed all over.
  if (kept_.size() != shown.size() || kept_.format() != picture.format() || picture.depth() != 32) {
    kept_ = picture.copy(shown);
    return shown;
  }
  // Rows are compared whole first; only a row that differs is walked from
  // both ends, as far as the changes found so far, for its first and last
  // changed pixel.
  const int width = shown.width();
  const auto rowBytes = static_cast<std::size_t>(width) * sizeof(QRgb);
  int top = -1, bottom = -1, left = width, right = -1;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* now = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    const auto* before = reinterpret_cast<const QRgb*>(kept_.constScanLine(y));
    if (std::memcmp(now, before, rowBytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int first = 0;
    while (first < left && now[first] == before[first]) ++first;
    int last = width - 1;
    while (last > right && now[last] == before[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (top < 0) return {};
  const QRect changed(QPoint(left, top), QPoint(right, bottom));
  const auto changedBytes = static_cast<std::size_t>(changed.width()) * sizeof(QRgb);
  for (int y = changed.top(); y <= changed.bottom(); ++y) {
    std::memcpy(reinterpret_cast<QRgb*>(kept_.scanLine(y)) + changed.left(),
                reinterpret_cast<const QRgb*>(picture.constScanLine(y)) + changed.left(), changedBytes);
  }
  return changed;
}
