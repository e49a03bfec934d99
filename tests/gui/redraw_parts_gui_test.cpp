// The two parts that keep a plot window's redraw small: the rectangle of the
// picture a redraw changed (ShownPixels) and the texts measured and shaped
// once (ShapedTexts).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <vector>

#include "gui/shaped_texts.h"
#include "gui/shown_pixels.h"
#include "qt_test_application.h"

namespace {

QImage Picture(QSize size = {40, 30}) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::white);
  return picture;
}

struct ChangeCase {
  const char* name;
  std::function<void(QImage&)> change;  // done to the picture after it was first taken
  QRect shown;                          // what the window shows of it
  QRect expected;

  friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
};

class ShownPixelsChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ShownPixelsChanges, GiveTheRectangleThatHoldsEveryChangedPixel) {
  const ChangeCase& c = GetParam();
  ShownPixels shown;
  QImage picture = Picture();
  ASSERT_EQ(shown.takeChanges(picture, c.shown), c.shown & picture.rect());  // nothing kept yet: all of it
  c.change(picture);
  EXPECT_EQ(shown.takeChanges(picture, c.shown), c.expected);
  // The changes are kept: the same picture again changed nothing.
  EXPECT_EQ(shown.takeChanges(picture, c.shown), QRect());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownPixelsChanges,
    ::testing::Values(
        ChangeCase{"Nothing", [](QImage&) {}, {0, 0, 40, 30}, {}},
        ChangeCase{"OnePixel", [](QImage& p) { p.setPixel(7, 5, qRgb(0, 0, 128)); }, {0, 0, 40, 30}, {7, 5, 1, 1}},
        ChangeCase{"TwoApart",
                   [](QImage& p) {
                     p.setPixel(30, 2, qRgb(255, 0, 0));
                     p.setPixel(3, 20, qRgb(255, 0, 0));
                   },
                   {0, 0, 40, 30}, {3, 2, 28, 19}},
        ChangeCase{"AFilledBox",
                   [](QImage& p) { QPainter(&p).fillRect(QRect(10, 8, 12, 6), QColor(0, 0, 128)); },
                   {0, 0, 40, 30}, {10, 8, 12, 6}},
        // Pixels the window does not show are not looked at.
        ChangeCase{"BeyondTheWindow",
                   [](QImage& p) {
                     p.setPixel(35, 25, qRgb(255, 0, 0));
                     p.setPixel(5, 5, qRgb(255, 0, 0));
                   },
                   {0, 0, 20, 20}, {5, 5, 1, 1}},
        // A window larger than the picture: only the picture's pixels count.
        ChangeCase{"WindowLargerThanThePicture", [](QImage& p) { p.setPixel(39, 29, qRgb(255, 0, 0)); },
                   {0, 0, 100, 100}, {39, 29, 1, 1}},
        // The same pixel value written again is no change.
        ChangeCase{"SameValueAgain", [](QImage& p) { p.setPixel(1, 1, qRgb(255, 255, 255)); }, {0, 0, 40, 30}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShownPixels, ANewWindowSizeCountsAsAChangeAllOver) {
  ShownPixels shown;
  const QImage picture = Picture();
  shown.takeChanges(picture, {0, 0, 40, 30});
  EXPECT_EQ(shown.takeChanges(picture, {0, 0, 30, 30}), QRect(0, 0, 30, 30));
  EXPECT_EQ(shown.takeChanges(picture, {0, 0, 30, 30}), QRect());
  EXPECT_EQ(shown.takeChanges(picture, {0, 0, 0, 0}), QRect());
}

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
