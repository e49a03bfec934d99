#include "gui/shaped_texts.h"

#include <QTransform>

void ShapedTexts::setFont(const QFont& font) {
  if (font == face_) return;
  face_ = font;
  sizes_.clear();
}

ShapedTexts::Sized& ShapedTexts::sized(int pointSize) {
  auto found = sizes_.find(pointSize);
  if (found == sizes_.end()) {
    QFont sized = face_;
    sized.setPointSize(pointSize);
    sized.setStyleStrategy(QFont::NoAntialias);
    found = sizes_.emplace(pointSize, Sized{sized, QFontMetrics(sized), {}, {}}).first;
  }
  return found->second;
}

QSize ShapedTexts::size(const QString& text, int pointSize) {
  Sized& sized = this->sized(pointSize);
  const auto known = sized.sizes.constFind(text);
  if (known != sized.sizes.constEnd()) return *known;
  if (sized.sizes.size() >= kMaxTexts) sized.sizes.clear();
  const QSize measured(sized.metrics.horizontalAdvance(text), sized.metrics.height());
  sized.sizes.insert(text, measured);
  return measured;
}

const QStaticText& ShapedTexts::shaped(const QString& text, int pointSize) {
  Sized& sized = this->sized(pointSize);
  const auto known = sized.shaped.constFind(text);
  if (known != sized.shaped.constEnd()) return *known;
  if (sized.shaped.size() >= kMaxTexts) sized.shaped.clear();
  QStaticText shaped(text);
  shaped.setTextFormat(Qt::PlainText);
  shaped.setPerformanceHint(QStaticText::AggressiveCaching);
  shaped.prepare(QTransform(), sized.font);
  return *sized.shaped.insert(text, shaped);
}
