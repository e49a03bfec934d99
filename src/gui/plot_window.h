#pragma once
// Common frame of the three live plot windows (spectrum, spectrogram, light
// curve): a top-level window with the station's object name and caption,
// created hidden at its design size, and the fixed-size image every redraw
// paints. The window shows the image as it stands; resizing or uncovering
// the window never draws. After a redraw only the rectangle of the image
// that changed is repainted, with the controls over it. Its own close box
// only hides it; the main window's plot buttons show it again.
//
// Owned by the main window; used on the GUI thread only. The windows read the
// station's program and settings and the live view's samples, change none of
// them, and keep only their own display state: the controller decides when a
// redraw is due and calls RedrawPlot.
//
// Drawing conventions shared by the three plots: no anti-aliasing; a filled
// rectangle (l, t, r, b) covers l <= x < r, t <= y < b; a line leaves out its
// end point; text is placed by its top-left corner, black on white.
#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

#include "gui/plot_layout.h"
#include "gui/shown_pixels.h"
#include "gui/shaped_texts.h"

class LiveView;
class QPainter;
class Station;

class PlotWindow : public QWidget {
  Q_OBJECT

 public:
  // `live`: the samples drawn; `designGeometry`: the window's design
  // position and client size; `imageSize`: the fixed drawing surface (pixels).
  PlotWindow(Station& station, const LiveView& live, const QString& objectName, const QString& caption, const QRect& designGeometry,
             const QSize& imageSize);

  struct PlotArea {
    int left = 0, top = 0, right = 0, bottom = 0;
  };

  // Draws the plot from the current measurement data onto the image.
  void RedrawPlot();
  int redrawCount() const { return redrawCount_; }
  // The texts and controls of the last redraw; none before the first.
  const std::optional<PlotLayout>& layout() const { return layout_; }
  const PlotArea& plotArea() const { return area_; }
  const QImage& image() const { return image_; }

 protected:
  // What a redraw needs besides its painting, before it: the window's title,
  // its controls' places, the data it shows taken from the live view.
  virtual void prepareRedraw() {}
  // Paints the plot onto the image, and only that.
  virtual void drawPlot() = 0;
  void paintEvent(QPaintEvent* event) override;

  // A layout for the client area as it is now, in the window's font, with
  // the window's visible controls as obstacles.
  PlotLayout startLayout();
  // Starts a redraw: a painter on the image with the plots' pen and text
  // background; the client area white and the plot area navy.
  void beginFrame(QPainter& painter, const PlotArea& area);
  static void fillBox(QPainter& painter, int left, int top, int right, int bottom, const QColor& color);
  static void drawLine(QPainter& painter, QPoint from, QPoint to);
  // The same straight onto the image, for the many lines and cells of a
  // plot: only while no painter is active on the image. Cut to the image.
  void drawLineOnImage(QPoint from, QPoint to, QRgb color);
  void fillBoxOnImage(int left, int top, int right, int bottom, QRgb color);
  // Ticks of a vertical axis, pointing left from `left`; of a horizontal
  // one, down from `bottom` (longer where labelled).
  static void drawLeftTicks(QPainter& painter, const std::vector<AxisMark>& marks, int left);
  static void drawBottomTicks(QPainter& painter, const std::vector<AxisMark>& marks, int bottom);
  // Every text of `layout`, black on white (each is placed on the white of
  // the frame, clear of the plot area and the ticks); the layout is kept for
  // layout().
  void drawTexts(QPainter& painter, PlotLayout layout);
  // Limits the client size to `limit` (FormResize of the three windows).
  void limitSize(const QSize& limit);

  Station& station_;
  const LiveView& live_;
  QImage image_;

 private:
  int redrawCount_ = 0;  // RedrawPlot calls so far
  ShapedTexts texts_;  // before layout_, which measures with it
  std::optional<PlotLayout> layout_;
  PlotArea area_;
  ShownPixels shown_;  // the image as the window shows it, for the rectangle a redraw changed
};

// Plot-area colour of the three windows.
inline const QColor kNavy(0, 0, 128);
