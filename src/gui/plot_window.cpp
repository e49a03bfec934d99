/*
 * Paints a plot into an off-screen image, from which the window is refreshed whenever Qt asks for
 * a repaint. RedrawPlot runs the subclass's two hooks, then requests a repaint of the changed
 * rectangle. Within drawPlot a subclass takes a layout from startLayout, opens the painter with
 * beginFrame, hands the finished layout to drawTexts, and ends the painter before writing pixels
 * with the OnImage helpers.
 */
#include "gui/plot_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cstdlib>

PlotWindow::PlotWindow(Station& station, const LiveView& live, const QString& objectName, const QString& caption,
                       const QRect& designGeometry, const QSize& imageSize)
    : station_(station), live_(live), image_(imageSize, QImage::Format_RGB32) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setGeometry(designGeometry);
  // Closing a plot window hides it; it must never end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The image covers the client area; Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A new QImage holds uninitialised pixels; white shows if the window is painted before its first
  // redraw.
  image_.fill(Qt::white);
}

// prepareRedraw comes first because it may move controls that startLayout then reads as obstacles.
// update only schedules the paint, which runs later from the event loop.
void PlotWindow::RedrawPlot() {
  ++redrawCount_;
  prepareRedraw();
  drawPlot();
  // Most of a redraw (frame, axes, texts) comes out as it was; what did not
  // change is neither painted again nor are the controls over it.
  const QRect changed = shown_.takeChanges(image_, rect());
  if (!changed.isEmpty()) update(changed);
}

void PlotWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  const QRect onImage = area & image_.rect();
  if (!onImage.isEmpty()) painter.drawImage(onImage.topLeft(), image_, onImage);
  // Beyond the image the window shows its own background.
  if (onImage != area) {
    // WA_OpaquePaintEvent leaves these pixels to this method, and the clip keeps the fill off the
    // image part just drawn.
    painter.setClipRegion(QRegion(area).subtracted(onImage));
    painter.fillRect(area, palette().window());
  }
}

PlotLayout PlotWindow::startLayout() {
  texts_.setFont(font());
  PlotLayout layout(size(), texts_);
  for (const QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // isHidden is true only for a control hidden itself, so the controls still count as obstacles
    // while the whole window is closed.
    if (!control->isHidden()) layout.addObstacle(control->geometry());
  }
  return layout;
}

void PlotWindow::beginFrame(QPainter& painter, const PlotArea& area) {
  area_ = area;
  painter.begin(&image_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::white);
  // Clears only the client area; in an image larger than the window the pixels beyond it keep
  // older content.
  fillBox(painter, 0, 0, width(), height(), Qt::white);
  fillBox(painter, area.left, area.top, area.right, area.bottom, kNavy);
}

void PlotWindow::fillBox(QPainter& painter, int left, int top, int right, int bottom, const QColor& color) {
  if (right <= left || bottom <= top) return;
  painter.fillRect(QRect(left, top, right - left, bottom - top), color);
}

namespace {

// Bresenham's walk from `from` towards `to`, stopping short of `to`: a line
// continued from there starts on that point, so no pixel is set twice.
template <typename Visit>
void walkLine(QPoint from, QPoint to, Visit&& visit) {
  const int dx = std::abs(to.x() - from.x());
  const int dy = -std::abs(to.y() - from.y());
  const int sx = from.x() < to.x() ? 1 : -1;
  const int sy = from.y() < to.y() ? 1 : -1;
  // Both tests below use the error from before the step, so one step can go diagonally: (0,0) to
  // (4,2) starts with error 4 - 2 = 2 and visits (0,0), (1,1), (2,1), (3,2). Equal end points
  // visit nothing.
  int error = dx + dy;
  QPoint p = from;
  while (p != to) {
    visit(p);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      p.rx() += sx;
    }
    if (twice <= dx) {
      error += dx;
      p.ry() += sy;
    }
  }
}

}  // namespace

void PlotWindow::drawLine(QPainter& painter, QPoint from, QPoint to) {
  QVarLengthArray<QPoint, 256> points;
  walkLine(from, to, [&points](QPoint p) { points.append(p); });
  painter.drawPoints(points.data(), static_cast<int>(points.size()));
}

void PlotWindow::drawLineOnImage(QPoint from, QPoint to, QRgb color) {
  const QRect bounds = image_.rect();
  walkLine(from, to, [&](QPoint p) {
    if (bounds.contains(p)) reinterpret_cast<QRgb*>(image_.scanLine(p.y()))[p.x()] = color;
  });
}

void PlotWindow::fillBoxOnImage(int left, int top, int right, int bottom, QRgb color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image_.width());
  bottom = std::min(bottom, image_.height());
  // Reversed rows merely skip the loop, but reversed columns would give std::fill a start past its
  // end.
  if (right <= left) return;
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(line + left, line + right, color);
  }
}

void PlotWindow::drawLeftTicks(QPainter& painter, const std::vector<AxisMark>& marks, int left) {
  for (const AxisMark& mark : marks) drawLine(painter, {left, mark.at}, {left - 5, mark.at});
}

void PlotWindow::drawBottomTicks(QPainter& painter, const std::vector<AxisMark>& marks, int bottom) {
  for (const AxisMark& mark : marks) {
    const int length = mark.labels.empty() ? 5 : PlotLayout::kTickLength;
    drawLine(painter, {mark.at, bottom}, {mark.at, bottom + length});
  }
}

void PlotWindow::drawTexts(QPainter& painter, PlotLayout layout) {
  const QPen pen = painter.pen();
  painter.setPen(Qt::black);
  for (const PlotText& text : layout.texts()) {
    painter.setFont(layout.font(text.pointSize));
    painter.drawStaticText(text.rect.topLeft(), texts_.shaped(text.text, text.pointSize));
  }
  painter.setPen(pen);
  layout_ = std::move(layout);
}

void PlotWindow::limitSize(const QSize& limit) {
  // Each dimension is cut separately: 700 x 500 under a limit of 600 x 550 becomes 600 x 500.
  // Resizing only on a difference ends the recursion when a resizeEvent calls this.
  const QSize limited = size().boundedTo(limit);
  if (limited != size()) resize(limited);
}
