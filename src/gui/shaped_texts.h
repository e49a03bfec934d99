#pragma once
// The texts of a window's plots in the window's face at the plots' point
// sizes, each measured and shaped once and then looked up: the tick labels,
// titles and headings of one redraw are mostly those of the previous one,
// and measuring and shaping a text are the dearest steps of laying a plot
// out and drawing its texts.
//
// Owned by a plot window, which hands it to the layout of every redraw and
// draws the shaped texts; forgets every text when the face changes, and
// starts afresh after kMaxTexts different texts of a point size, so its
// memory stays bounded whatever the axes are asked to label. GUI thread only.
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <map>

class ShapedTexts {
 public:
  static constexpr qsizetype kMaxTexts = 4096;  // per point size, of each kind

  explicit ShapedTexts(const QFont& font = QFont()) : face_(font) {}

  // The face the texts are in; a different one drops every text kept.
  void setFont(const QFont& font);
  // The face at `pointSize`, without anti-aliasing, as the plots draw it.
  const QFont& font(int pointSize) { return sized(pointSize).font; }
  // `text` at `pointSize`: its advance width and the face's line height.
  QSize size(const QString& text, int pointSize);
  // `text` laid out for drawing at `pointSize` (a painter with font(pointSize)
  // draws it as it is, its top-left corner where it is drawn).
  const QStaticText& shaped(const QString& text, int pointSize);

 private:
  struct Sized {
    QFont font;
    QFontMetrics metrics;
    QHash<QString, QSize> sizes;
    QHash<QString, QStaticText> shaped;
  };
  Sized& sized(int pointSize);

  QFont face_;
  std::map<int, Sized> sizes_;  // by point size
};
