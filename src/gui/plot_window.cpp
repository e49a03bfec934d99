#include "gui/plot_window.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cstdlib>

PlotWindow::PlotWindow(Station& station, const QString& objectName, const QString& caption,
                       const QRect& designGeometry, const QSize& imageSize)
    : station_(station), image_(imageSize, QImage::Format_RGB32) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setGeometry(designGeometry);
  // Closing a plot window hides it; it must never end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The image covers the client area; Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  image_.fill(Qt::white);
}

void PlotWindow::RedrawPlot() {
  ++redrawCount_;
  drawPlot();
  update();
}

void PlotWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  // Beyond the image the window shows its own background.
  painter.fillRect(area, palette().window());
  painter.drawImage(area.topLeft(), image_, area);
}

PlotWindow::PlotArea PlotWindow::beginFrame(QPainter& painter, int left, int top, int rightMargin,
                                            int bottomMargin) {
  painter.begin(&image_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::white);
  painter.setFont(font());
  setPointSize(painter, 10);
  const PlotArea area{left, top, width() - rightMargin, height() - bottomMargin};
  fillBox(painter, 0, 0, width(), height(), Qt::white);
  fillBox(painter, area.left, area.top, area.right, area.bottom, kNavy);
  return area;
}

void PlotWindow::setPointSize(QPainter& painter, int pointSize) {
  QFont font = painter.font();
  font.setPointSize(pointSize);
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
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
  if (right <= left) return;
  for (int y = top; y < bottom; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(line + left, line + right, color);
  }
}

QSize PlotWindow::textSize(const QPainter& painter, const QString& text) {
  const QFontMetrics metrics(painter.font());
  return {metrics.horizontalAdvance(text), metrics.height()};
}

void PlotWindow::drawText(QPainter& painter, QPoint topLeft, const QString& text) {
  const QPen pen = painter.pen();
  painter.setPen(Qt::black);
  painter.drawText(QRect(topLeft, textSize(painter, text)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   text);
  painter.setPen(pen);
}

void PlotWindow::drawAxisLabelLeft(QPainter& painter, int left, float y, const QString& text) {
  const QSize size = textSize(painter, text);
  drawText(painter, {left - 6 - size.width(), static_cast<int>(y - static_cast<float>(size.height() / 2))}, text);
}

void PlotWindow::drawAxisLabelBelow(QPainter& painter, int x, int bottom, const QString& text) {
  const QSize size = textSize(painter, text);
  drawText(painter, {x - size.width() / 2, bottom + 5 + size.height() / 2}, text);
}

void PlotWindow::drawAxisTitleBelow(QPainter& painter, int left, int right, int bottom, const QString& text) {
  const QSize size = textSize(painter, text);
  drawText(painter, {(left + right) / 2 - size.width() / 2, bottom + 9 + size.height() + 2}, text);
}

void PlotWindow::drawHeading(QPainter& painter, const QString& text) {
  setPointSize(painter, 11);
  drawText(painter, {width() - textSize(painter, text).width() - 10, 2}, text);
}

void PlotWindow::limitSize(const QSize& limit) {
  const QSize limited = size().boundedTo(limit);
  if (limited != size()) resize(limited);
}
