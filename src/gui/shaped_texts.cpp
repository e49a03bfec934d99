/*
 * Looks up a text's size or its shaped form per point size, making each on first request. Both
 * lookups go through sized, which builds the font and metrics of a new point size, and then
 * through Remembered.
 */
#include "gui/shaped_texts.h"

#include <QTransform>

namespace {

// What `kept` holds for `text`, made by `make()` the first time; a full
// table starts afresh.
template <typename Value, typename Make>
const Value& Remembered(QHash<QString, Value>& kept, const QString& text, Make make) {
  const auto known = kept.constFind(text);
  if (known != kept.constEnd()) return *known;
  // Clearing or inserting can invalidate references returned earlier, so a caller must be done
  // with one before asking for another text.
  if (kept.size() >= ShapedTexts::kMaxTexts) kept.clear();
  return *kept.insert(text, make());
}

}  // namespace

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
    // std::map keeps its entries in place, so adding a size leaves references to the others valid.
    found = sizes_.emplace(pointSize, Sized{sized, QFontMetrics(sized), {}, {}}).first;
  }
  return found->second;
}

QSize ShapedTexts::size(const QString& text, int pointSize) {
  Sized& sized = this->sized(pointSize);
  return Remembered(sized.sizes, text, [&] {
    return QSize(sized.metrics.horizontalAdvance(text), sized.metrics.height());
  });
}

const QStaticText& ShapedTexts::shaped(const QString& text, int pointSize) {
  Sized& sized = this->sized(pointSize);
  return Remembered(sized.shaped, text, [&] {
    QStaticText shaped(text);
    shaped.setTextFormat(Qt::PlainText);
    shaped.setPerformanceHint(QStaticText::AggressiveCaching);
    shaped.prepare(QTransform(), sized.font);
    return shaped;
  });
}
