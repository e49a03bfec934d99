#pragma once
// Where the texts of a live plot go: the axis name and heading on the top
// line(s), the tick labels beside and under the plot area, the axis title
// under the labels. Every text is measured with the font it is drawn in and
// placed only where it lies inside the client area and clear of every text
// placed before it and of the window's controls; tick labels are thinned to
// a round step (1, 2, 5 x 10^n of the axis unit) until none touch.
//
// The three plot windows build one layout per redraw and draw it; the
// layout keeps the rectangles it handed out, so what was placed can be
// checked without reading pixels. Texts are measured by the window's
// ShapedTexts, which must outlive the layout. GUI thread only.
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "gui/shaped_texts.h"

struct PlotText {
  QRect rect;  // top-left is where the text is drawn
  QString text;
  int pointSize = 10;
};

// One tick of an axis: its pixel position along the axis and, when it could
// be labelled, the texts that name it.
struct AxisMark {
  double value = 0.0;
  int at = 0;
  std::vector<PlotText> labels;
};

class PlotLayout {
 public:
  static constexpr int kAxisPoints = 10;
  static constexpr int kHeadingPoints = 11;

  // `shapes`: measures in the window's face, which is used at the plots' point sizes.
  PlotLayout(QSize client, ShapedTexts& shapes);

  QSize client() const { return client_; }
  QSize textSize(const QString& text, int pointSize = kAxisPoints) const { return shapes_->size(text, pointSize); }
  int lineHeight() const { return textSize("0").height(); }
  const QFont& font(int pointSize) const { return shapes_->font(pointSize); }

  // A rectangle no text may cover (a control of the window).
  void addObstacle(const QRect& rect) { obstacles_.push_back(rect); }

  // The axis name at the top left and the heading at the top right, on one
  // line when both fit side by side, else the heading on the first line and
  // the name under it. Returns the first row below them.
  int placeTitles(const QString& axisName, const QString& heading);

  // Places `text` at `topLeft` when it fits; false (and nothing placed) otherwise.
  bool place(QPoint topLeft, const QString& text, int pointSize = kAxisPoints);
  // A title centred between `left` and `right` with its top at `top`; moved
  // sideways past a control it would cover, left out when it fits nowhere.
  void placeCentred(int left, int right, int top, const QString& text);

  // The ticks of an axis over [lo, hi] on the smallest round step of at
  // least `minimumStep` whose labels neither overlap each other nor leave
  // the window. `make(value, decimals)` gives a tick's position and labels;
  // a tick whose label would cover a text or control placed earlier keeps
  // its tick but loses its label. The labels are placed.
  using MakeMark = std::function<AxisMark(double value, int decimals)>;
  std::vector<AxisMark> placeAxis(double lo, double hi, double minimumStep, const MakeMark& make);
  // The same without placing anything: the marks the step would get.
  std::vector<AxisMark> thinAxis(double lo, double hi, double minimumStep, const MakeMark& make) const;
  void placeMarks(const std::vector<AxisMark>& marks);

  // The two axes every plot has. A vertical axis labels its ticks 6 pixels
  // left of the plot's left edge, centred on the tick's height, and may name
  // each labelled tick again right of the plot (`rightText`, 6 pixels right
  // of `right`); a horizontal axis labels its ticks under the bottom edge,
  // centred on the tick.
  struct Axis {
    double lo = 0.0;
    double hi = 0.0;
    double minimumStep = 1.0;
    std::function<double(double)> pixel;               // value -> y or x
    std::function<QString(double, int)> text;          // value, decimals -> label
    std::function<QString(double)> rightText;          // optional second label
    int right = 0;
  };
  // The left edge that leaves room for the vertical axis's labels: at
  // least `designLeft`.
  int leftEdgeFor(const Axis& axis, int designLeft) const;
  std::vector<AxisMark> placeVerticalAxis(const Axis& axis, int left);
  std::vector<AxisMark> placeHorizontalAxis(const Axis& axis, int bottom);
  // The first row under the horizontal axis's labels (for its title).
  int belowHorizontalLabels(int bottom) const { return bottom + kTickLength + 1 + lineHeight() + 2; }
  static constexpr int kTickLength = 9;

  const std::vector<PlotText>& texts() const { return texts_; }
  const std::vector<QRect>& obstacles() const { return obstacles_; }

 private:
  bool fits(const QRect& rect) const;

  QSize client_;
  ShapedTexts* shapes_;  // not owned
  std::vector<PlotText> texts_;
  std::vector<QRect> obstacles_;
};
