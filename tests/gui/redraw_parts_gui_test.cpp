// What keeps a plot window's redraw small: the texts measured and shaped
// once (ShapedTexts).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "gui/shaped_texts.h"
#include "qt_test_application.h"

namespace {

class ShapedTextsTest : public ::testing::Test {
 protected:
  void SetUp() override { testApplication(); }
};

// A text kept measures as the font measures it, at each point size, and in
// the new face after a change of face.
TEST_F(ShapedTextsTest, SizesAreThoseOfTheFaceAtEachPointSize) {
  QFont face = QWidget().font();
  face.setPixelSize(11);
  ShapedTexts texts(face);
  QFont wide = face;
  wide.setStretch(QFont::UltraExpanded);
  wide.setBold(true);
  for (const QFont& font : {face, wide}) {
    texts.setFont(font);
    for (int pointSize : {10, 11, 20}) {
      QFont sized = font;
      sized.setPointSize(pointSize);
      sized.setStyleStrategy(QFont::NoAntialias);
      const QFontMetrics metrics(sized);
      for (const QString& text : {QString("Time [sec]"), QString("-12.5"), QString("Intensity in time domain.")}) {
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(pointSize));
        for (int again = 0; again < 2; ++again) {  // measured, then looked up
          EXPECT_EQ(texts.size(text, pointSize), QSize(metrics.horizontalAdvance(text), metrics.height()));
        }
        EXPECT_EQ(texts.font(pointSize), sized);
        EXPECT_EQ(texts.shaped(text, pointSize).text(), text);
      }
    }
  }
}

// Past the bound the texts are measured afresh, still right.
TEST_F(ShapedTextsTest, StaysRightPastItsBound) {
  ShapedTexts texts(QWidget().font());
  const QFontMetrics metrics(texts.font(10));
  for (qsizetype n = 0; n < ShapedTexts::kMaxTexts + 10; ++n) texts.size(QString::number(n), 10);
  for (const QString& text : {QString("0"), QString::number(ShapedTexts::kMaxTexts + 9), QString("Channel")}) {
    EXPECT_EQ(texts.size(text, 10).width(), metrics.horizontalAdvance(text)) << text.toStdString();
  }
}

}  // namespace
