#pragma once
// Common frame of the three live plot windows (spectrum, spectrogram, light
// curve): a top-level window with the station's object name and caption,
// created hidden at its design size, and the fixed-size image every redraw
// paints. The window shows the image as it stands; resizing or uncovering
// the window never draws. Its own close box only hides it; the main
// window's plot buttons show it again.
//
// Owned by the main window; used on the GUI thread only. The windows read the
// station's program, settings and display rings and keep only their own
// display state: the controller decides when a redraw is due and calls
// RedrawPlot.
//
// Drawing conventions shared by the three plots: no anti-aliasing; a filled
// rectangle (l, t, r, b) covers l <= x < r, t <= y < b; a line leaves out its
// end point; text is placed by its top-left corner, black on white.
#include <QImage>
#include <QWidget>

class QPainter;
class Station;

class PlotWindow : public QWidget {
  Q_OBJECT

 public:
  // `designGeometry`: the window's design position and client size;
  // `imageSize`: the fixed drawing surface (pixels).
  PlotWindow(Station& station, const QString& objectName, const QString& caption, const QRect& designGeometry,
             const QSize& imageSize);

  // Draws the plot from the current measurement data onto the image.
  void RedrawPlot();
  int redrawCount() const { return redrawCount_; }
  const QImage& image() const { return image_; }

 protected:
  virtual void drawPlot() = 0;
  void paintEvent(QPaintEvent* event) override;

  struct PlotArea {
    int left, top, right, bottom;
  };
  // Starts a redraw: a painter on the image with the plots' pen, text
  // background and 10 pt font; the client area white and the plot area navy.
  // The plot area begins at (left, top) and ends `rightMargin` and
  // `bottomMargin` pixels before the client area's right and bottom edges.
  PlotArea beginFrame(QPainter& painter, int left, int top, int rightMargin, int bottomMargin);
  static void setPointSize(QPainter& painter, int pointSize);
  static void fillBox(QPainter& painter, int left, int top, int right, int bottom, const QColor& color);
  static void drawLine(QPainter& painter, QPoint from, QPoint to);
  // The same straight onto the image, for the many lines and cells of a
  // plot: only while no painter is active on the image. Cut to the image.
  void drawLineOnImage(QPoint from, QPoint to, QRgb color);
  void fillBoxOnImage(int left, int top, int right, int bottom, QRgb color);
  static QSize textSize(const QPainter& painter, const QString& text);
  static void drawText(QPainter& painter, QPoint topLeft, const QString& text);
  // The texts every plot places the same way: a label left of the vertical
  // axis, centred on height y; a label under the tick at x; the horizontal
  // axis title under the labels; the 11 pt heading at the top right.
  static void drawAxisLabelLeft(QPainter& painter, int left, float y, const QString& text);
  static void drawAxisLabelBelow(QPainter& painter, int x, int bottom, const QString& text);
  static void drawAxisTitleBelow(QPainter& painter, int left, int right, int bottom, const QString& text);
  void drawHeading(QPainter& painter, const QString& text);
  // Limits the client size to `limit` (FormResize of the three windows).
  void limitSize(const QSize& limit);

  Station& station_;
  QImage image_;

 private:
  int redrawCount_ = 0;  // RedrawPlot calls so far
};

// Plot-area colour of the three windows.
inline const QColor kNavy(0, 0, 128);
