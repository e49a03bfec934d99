#include "gui/plot_layout.h"

#include <algorithm>

#include "gui/plot_scales.h"

namespace {

constexpr int kTitleGap = 12;   // least room between the axis name and the heading
constexpr int kMaxSteps = 64;   // round steps tried before an axis gives up on labels
constexpr double kLeastLabelPitch = 4.0;  // pixels between ticks that could each be labelled

// Two texts closer than this read as one.
QRect withGap(const QRect& rect) { return rect.adjusted(-3, -1, 3, 1); }

// Neighbouring tick labels leave about a line's height between them, so
// each reads as the name of its own tick.
QRect spaced(const QRect& rect) {
  const int line = rect.height();
  return rect.adjusted(-line, -line / 2, line, line / 2);
}

}  // namespace

PlotLayout::PlotLayout(QSize client, ShapedTexts& shapes) : client_(client), shapes_(&shapes) {}

bool PlotLayout::fits(const QRect& rect) const {
  if (!QRect(QPoint(0, 0), client_).contains(rect)) return false;
  const auto covers = [&rect](const QRect& other) { return withGap(rect).intersects(other); };
  return std::none_of(obstacles_.begin(), obstacles_.end(), covers) &&
         std::none_of(texts_.begin(), texts_.end(), [&](const PlotText& t) { return covers(t.rect); });
}

bool PlotLayout::place(QPoint topLeft, const QString& text, int pointSize) {
  const QRect rect(topLeft, textSize(text, pointSize));
  if (!fits(rect)) return false;
  texts_.push_back({rect, text, pointSize});
  return true;
}

int PlotLayout::placeTitles(const QString& axisName, const QString& heading) {
  constexpr int kMargin = 2;
  const QSize name = textSize(axisName);
  const QSize head = textSize(heading, kHeadingPoints);
  const int headingLeft = client_.width() - head.width() - 10;
  if (kMargin + name.width() + kTitleGap <= headingLeft) {
    place({kMargin, kMargin}, axisName);
    place({headingLeft, kMargin}, heading, kHeadingPoints);
    return kMargin + std::max(name.height(), head.height());
  }
  // Too narrow for both on one line: the heading keeps the top right, the
  // name moves under it.
  place({std::max(kMargin, headingLeft), kMargin}, heading, kHeadingPoints);
  const int second = kMargin + head.height() + 2;
  place({kMargin, second}, axisName);
  return second + name.height();
}

void PlotLayout::placeCentred(int left, int right, int top, const QString& text) {
  const QSize size = textSize(text);
  const QRect centred(QPoint((left + right) / 2 - size.width() / 2, top), size);
  if (place(centred.topLeft(), text)) return;
  // Past the control in the way, if the text still fits beside it.
  for (const QRect& obstacle : obstacles_) {
    if (!withGap(centred).intersects(obstacle)) continue;
    if (place({obstacle.right() + 6, top}, text)) return;
  }
}

std::vector<AxisMark> PlotLayout::thinAxis(double lo, double hi, double minimumStep, const MakeMark& make) const {
  double step = RoundStep(minimumStep);
  std::vector<AxisMark> marks;
  // Ticks closer than this cannot all carry a label.
  const double longest = std::max(client_.width(), client_.height());
  for (int tries = 0; tries < kMaxSteps; ++tries, step = NextRoundStep(step)) {
    marks.clear();
    if ((hi - lo) / step > longest / kLeastLabelPitch) continue;
    const int decimals = StepDecimals(step);
    for (const double value : TickValues(lo, hi, step)) {
      AxisMark mark = make(value, decimals);
      const bool clear = std::all_of(mark.labels.begin(), mark.labels.end(),
                                     [this](const PlotText& label) { return fits(label.rect); });
      if (!clear) mark.labels.clear();
      marks.push_back(std::move(mark));
    }
    // The ticks run in order along the axis, so each labelled tick need only
    // stay clear of the labelled tick before it.
    bool apart = true;
    const AxisMark* previous = nullptr;
    for (const AxisMark& mark : marks) {
      if (mark.labels.empty()) continue;
      for (std::size_t i = 0; previous && i < mark.labels.size() && i < previous->labels.size(); ++i) {
        apart = apart && !spaced(mark.labels[i].rect).intersects(previous->labels[i].rect);
      }
      previous = &mark;
    }
    if (apart) return marks;
  }
  // No round step separates the labels: ticks without labels.
  for (AxisMark& mark : marks) mark.labels.clear();
  return marks;
}

void PlotLayout::placeMarks(const std::vector<AxisMark>& marks) {
  for (const AxisMark& mark : marks) {
    for (const PlotText& label : mark.labels) texts_.push_back(label);
  }
}

std::vector<AxisMark> PlotLayout::placeAxis(double lo, double hi, double minimumStep, const MakeMark& make) {
  std::vector<AxisMark> marks = thinAxis(lo, hi, minimumStep, make);
  placeMarks(marks);
  return marks;
}

int PlotLayout::leftEdgeFor(const Axis& axis, int designLeft) const {
  // Thinned as if the labels stood at the window's left edge: the widest of
  // those that are kept sets the margin.
  const std::vector<AxisMark> marks = thinAxis(axis.lo, axis.hi, axis.minimumStep, [&](double value, int decimals) {
    const QString text = axis.text(value, decimals);
    const QSize size = textSize(text);
    const int y = static_cast<int>(axis.pixel(value));
    return AxisMark{value, y, {{QRect(QPoint(0, y - size.height() / 2), size), text}}};
  });
  int widest = 0;
  for (const AxisMark& mark : marks) {
    for (const PlotText& label : mark.labels) widest = std::max(widest, label.rect.width());
  }
  return std::max(designLeft, widest + 7);
}

std::vector<AxisMark> PlotLayout::placeVerticalAxis(const Axis& axis, int left) {
  return placeAxis(axis.lo, axis.hi, axis.minimumStep, [&](double value, int decimals) {
    const int y = static_cast<int>(axis.pixel(value));
    AxisMark mark{value, y, {}};
    const QString text = axis.text(value, decimals);
    const QSize size = textSize(text);
    mark.labels.push_back({QRect(QPoint(left - 6 - size.width(), y - size.height() / 2), size), text});
    if (axis.rightText) {
      const QString right = axis.rightText(value);
      const QSize rightSize = textSize(right);
      mark.labels.push_back({QRect(QPoint(axis.right + 6, y - rightSize.height() / 2), rightSize), right});
    }
    return mark;
  });
}

std::vector<AxisMark> PlotLayout::placeHorizontalAxis(const Axis& axis, int bottom) {
  return placeAxis(axis.lo, axis.hi, axis.minimumStep, [&](double value, int decimals) {
    const int x = static_cast<int>(axis.pixel(value));
    const QString text = axis.text(value, decimals);
    const QSize size = textSize(text);
    return AxisMark{value, x, {{QRect(QPoint(x - size.width() / 2, bottom + kTickLength + 1), size), text}}};
  });
}
