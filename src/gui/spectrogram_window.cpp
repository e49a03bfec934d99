#include "gui/spectrogram_window.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "base/format_text.h"
#include "station/plot_scales.h"
#include "station/station.h"

namespace {
const QRect kDesignGeometry(548, 380, 484, 384);
const QSize kImageSize(1600, 1200);
constexpr int kGap = 10;  // pixels to the main window and to the spectrum window
constexpr int kSmoothLow = 105;   // the levels Smooth and Fixed BG start from
constexpr int kSmoothHigh = 180;
constexpr int kMinimumSeparation = 6;  // levels at least this far apart before a walk
constexpr int kBackgroundLevel = 127;  // where a value equal to its background lands

QRgb toQRgb(Rgb c) { return qRgb(c.red, c.green, c.blue); }

QScrollBar* makeLevelBar(const char* name, int position, QWidget* parent) {
  auto* bar = new QScrollBar(Qt::Vertical, parent);
  bar->setObjectName(name);
  bar->setRange(0, 255);
  bar->setPageStep(10);
  bar->setValue(position);
  bar->setGeometry(0, 40, 25, 160);
  return bar;
}

QRadioButton* makeModeButton(const char* name, const char* caption, int top, QWidget* parent) {
  auto* button = new QRadioButton(caption, parent);
  button->setObjectName(name);
  button->setGeometry(280, top, 81, 17);
  button->setAutoFillBackground(true);
  QPalette palette = button->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  button->setPalette(palette);
  return button;
}
}  // namespace

SpectrogramWindow::SpectrogramWindow(Station& station, const QRect& mainFrame, const QRect& spectrumFrame)
    : PlotWindow(station, "Form2", "XYZ", kDesignGeometry, kImageSize) {
  QFont controls = font();
  controls.setPixelSize(11);
  setFont(controls);
  lowLabel_ = new QLabel("L0", this);
  lowLabel_->setObjectName("Label1");
  lowLabel_->setGeometry(286, 24, 26, 13);
  highLabel_ = new QLabel("H255", this);
  highLabel_->setObjectName("Label2");
  highLabel_->setGeometry(326, 24, 26, 13);
  lowBar_ = makeLevelBar("ScrollBar1", 0, this);
  highBar_ = makeLevelBar("ScrollBar2", 255, this);
  original_ = makeModeButton("Original", "Original", 216, this);
  smooth_ = makeModeButton("Smooth", "Smooth", 240, this);
  fixed_ = makeModeButton("Fixed", "Fixed BG", 264, this);
  auto* modes = new QButtonGroup(this);
  for (QRadioButton* mode : {original_, smooth_, fixed_}) modes->addButton(mode);
  original_->setChecked(true);

  connect(lowBar_, &QScrollBar::valueChanged, this, [this](int position) {  // ScrollBar1Change
    lowLevel = position;
    lowLabel_->setText(QString::fromStdString(FormatText("L%3u", unsigned(position))));
  });
  connect(highBar_, &QScrollBar::valueChanged, this, [this](int position) {  // ScrollBar2Change
    highLevel = position;
    highLabel_->setText(QString::fromStdString(FormatText("H%3u", unsigned(position))));
  });
  const auto setLevels = [this](int low, int high) {
    lowBar_->setValue(low);
    highBar_->setValue(high);
  };
  connect(original_, &QRadioButton::clicked, this, [setLevels] { setLevels(0, 255); });
  connect(smooth_, &QRadioButton::clicked, this, [setLevels] { setLevels(kSmoothLow, kSmoothHigh); });
  connect(fixed_, &QRadioButton::clicked, this, [setLevels] { setLevels(kSmoothLow, kSmoothHigh); });

  move(mainFrame.left() + mainFrame.width() + kGap, spectrumFrame.top() + spectrumFrame.height() + kGap);
  arrangeControls();
}

void SpectrogramWindow::resizeEvent(QResizeEvent*) {
  const QSize screenSize = screen()->size();
  limitSize({static_cast<int>(0.37 * screenSize.width()), static_cast<int>(0.6 * screenSize.height())});
  arrangeControls();
}

void SpectrogramWindow::arrangeControls() {
  // Measured from the client width, so the scroll bars keep their place
  // beside the plot area (which ends 155 pixels before the right edge)
  // whatever frame the desktop draws.
  const int lowLeft = width() - lowBar_->width() - 57;
  lowBar_->move(lowLeft, lowBar_->y());
  lowLabel_->move(lowLeft, lowLabel_->y());
  highBar_->move(lowLeft + 40, highBar_->y());
  highLabel_->move(lowLeft + 40, highLabel_->y());
  for (QRadioButton* mode : {original_, smooth_, fixed_}) mode->move(lowLeft, mode->y());
}

void SpectrogramWindow::separateLevels() {
  // Each bar stops at its end, so the other one goes on moving until the
  // levels are far enough apart.
  while (highLevel - lowLevel < kMinimumSeparation) {
    lowBar_->setValue(lowBar_->value() - 1);
    highBar_->setValue(highBar_->value() + 1);
  }
}

void SpectrogramWindow::drawPlot() {
  const int S = station_.program.channelsPerSweep;
  const int sweeps = std::max(1, station_.program.sweepsPerSecond.load());

  QPainter p;
  const auto [left, top, right, bottom] = beginFrame(p, 30, 30, 155, 50);
  // Channel rows and time columns need a plot area, a sweep that fits the
  // frequency table and a ring to walk.
  const int ringLength = static_cast<int>(station_.buffers.rings.xyz.size());
  const bool drawable = right > left && bottom > top && S > 0 &&
                        S <= static_cast<int>(station_.program.channelFrequency.size()) &&
                        S <= static_cast<int>(station_.buffers.rings.channelBackground.size()) && ringLength >= S;

  if (drawable) {
    const float dy = static_cast<float>(bottom - top) / static_cast<float>(S);
    const int tickStep = std::max(S / 20, 1);
    const int labelStep = std::max(S / 10, 1);
    for (int i = 1; i <= S; ++i) {
      const float yf = static_cast<float>(top) + static_cast<float>(i) * dy;
      const int y = static_cast<int>(yf);
      if (i % tickStep == 0) drawLine(p, {left, y}, {left - 5, y});
      if (i % labelStep == 0) {
        drawAxisLabelLeft(p, left, yf, QString::fromStdString(FormatText("%5u", unsigned(S - i))));
        const QString frequency = QString::fromStdString(
            FormatText("%5i MHz", static_cast<int>(station_.program.channelFrequency[S - i] + 0.5f)));
        drawText(p, {right + 6, static_cast<int>(yf - textSize(p, frequency).height() / 2 - dy * 0.5f)},
                 frequency);
        drawLine(p, {right, y}, {right + 5, y});
      }
    }
  }
  drawText(p, {2, 2}, "Channel");

  if (drawable) {
    const int C = ringLength / S;
    const float dx = static_cast<float>(right - left) / static_cast<float>(C);
    int step = static_cast<int>(static_cast<float>(C) / static_cast<float>(right - left) * 50.0f);
    step = std::max(step / 10 * 10, 10);
    for (int F = 0; F <= C; F += step) {
      const int x = static_cast<int>(static_cast<float>(left) + static_cast<float>(F) * dx);
      drawLine(p, {x, bottom}, {x, bottom + 9});
      drawAxisLabelBelow(p, x, bottom, QString::fromStdString(FormatText("%i", (F - C) / sweeps)));
    }
  }
  drawAxisTitleBelow(p, left, right, bottom, "Time [sec]");
  drawHeading(p, "Intensity in time- &frequency domain.");
  setWindowTitle(QString::fromStdString(
      FormatText("XYZ  %s, %s", station_.config.frqfile.c_str(), station_.config.titlecomment.c_str())));

  // The colour strip between the level bars: low values at the top.
  const int x0 = highBar_->x() - 13;
  const int h = lowBar_->height();
  const int t = lowBar_->y();
  for (int r = 0; r <= h; ++r) {
    const Rgb color = ValueToColor(static_cast<float>(r) / static_cast<float>(h));
    p.setPen(QColor(color.red, color.green, color.blue));
    drawLine(p, {x0, t + r - 1}, {x0 + 10, t + r - 1});
  }
  p.end();

  separateLevels();
  if (drawable) drawCells(left, top, right, bottom, S);
}

void SpectrogramWindow::drawCells(int left, int top, int right, int bottom, int S) {
  DisplayRings& rings = station_.buffers.rings;
  const int ringLength = static_cast<int>(rings.xyz.size());
  const int C = ringLength / S;
  const float dx = static_cast<float>(right - left) / static_cast<float>(C);
  const float dy = static_cast<float>(bottom - top) / static_cast<float>(S);
  const float span = static_cast<float>(highLevel - lowLevel);
  const bool original = original_->isChecked();
  const bool smooth = smooth_->isChecked();
  const bool fixed = fixed_->isChecked();
  float* background = rings.channelBackground.data();

  // The walk starts at the newest sample, then runs from the oldest on.
  int p = rings.xyzWrite > 0 && rings.xyzWrite <= ringLength ? rings.xyzWrite - 1 : ringLength - 1;
  for (int k = 0; k < ringLength; ++k) {
    const int v = rings.xyz[p];
    p = (p + 1) % ringLength;
    const int c = k / S;
    const int s = k % S;
    const float xc = static_cast<float>(left) + static_cast<float>(c) * dx;
    const float ys = static_cast<float>(bottom) - static_cast<float>(s) * dy;

    if (smooth) background[s] = (10.0f * background[s] + static_cast<float>(v)) / 11.0f;
    if (original) background[s] = 0.0f;
    if (fixed && !backgroundCaptured) {
      background[s] = static_cast<float>(v);
      if (s == S - 1) backgroundCaptured = true;
    }
    if (!fixed) backgroundCaptured = false;

    const float x = original ? static_cast<float>(v - lowLevel) / span
                             : (static_cast<float>(v + kBackgroundLevel) - background[s] -
                                static_cast<float>(lowLevel)) /
                                   span;
    // Two column pitches wide, centred on its column: each column covers the
    // right half of the one drawn before it.
    fillBoxOnImage(static_cast<int>(xc - dx), static_cast<int>(ys - dy - 0.5f), static_cast<int>(xc + dx),
                   static_cast<int>(ys + 0.5f), toQRgb(ValueToColor(x)));
  }
}
