#include "gui/spectrogram_window.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "base/format_text.h"
#include "gui/plot_scales.h"
#include "station/station.h"

namespace {
const QRect kDesignGeometry(548, 380, 484, 384);
const QSize kImageSize(1600, 1200);
constexpr int kGap = 10;  // pixels to the main window and to the spectrum window
constexpr int kDesignLeft = 30;           // the plot area's design edges
constexpr int kDesignTop = 30;
constexpr int kDesignRightMargin = 155;   // right of the plot: frequencies, level bars
constexpr int kDesignBottomMargin = 50;   // below the plot: time labels and title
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

SpectrogramWindow::SpectrogramWindow(Station& station, const LiveView& live, const QRect& mainFrame,
                                     const QRect& spectrumFrame)
    : PlotWindow(station, live, "Form2", "XYZ", kDesignGeometry, kImageSize) {
  QFont controls = font();
  controls.setPixelSize(11);
  setFont(controls);
  lowLabel_ = new QLabel("L0", this);
  lowLabel_->setObjectName("Label1");
  lowLabel_->setGeometry(286, 24, 26, 13);
  highLabel_ = new QLabel("H255", this);
  highLabel_->setObjectName("Label2");
  highLabel_->setGeometry(326, 24, std::max(26, highLabel_->fontMetrics().horizontalAdvance("H255") + 2), 13);
  lowLabel_->resize(highLabel_->size());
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

void SpectrogramWindow::prepareRedraw() {
  setWindowTitle(QString::fromStdString(FormatText("XYZ  %s, %s", station_.operating().program().name.c_str(),
                                                   station_.settings().titlecomment.c_str())));
}

void SpectrogramWindow::drawPlot() {
  const int S = station_.program().channelsPerSweep;
  const int sweeps = std::max(1, station_.program().sweepsPerSecond);
  const int ringLength = static_cast<int>(live_.recentDisplayBytes().size());

  // The colour strip between the level bars: low values at the top.
  const int stripLeft = highBar_->x() - 13;
  const int stripHeight = lowBar_->height();
  const int stripTop = lowBar_->y();

  PlotLayout layout = startLayout();
  layout.addObstacle(QRect(stripLeft, stripTop - 1, 11, stripHeight + 1));
  const int titlesBottom = layout.placeTitles("Channel", "Intensity in time- &frequency domain.");
  const int line = layout.lineHeight();
  const int top = std::max(kDesignTop, titlesBottom + 2);
  const int bottom = height() - std::max(kDesignBottomMargin, PlotLayout::kTickLength + 2 * line + 5);
  const int right = width() - kDesignRightMargin;
  int left = kDesignLeft;

  // Channel rows and time columns need a plot area, a sweep that fits the
  // frequency table and a ring to walk.
  const bool drawable = right > left && bottom > top && S > 0 &&
                        S <= static_cast<int>(station_.program().channelFrequency.size()) && ringLength >= S &&
                        live_.recentSweepPositions().size() == live_.recentDisplayBytes().size();
  std::vector<AxisMark> channelMarks;
  std::vector<AxisMark> timeMarks;
  if (drawable) {
    // Channels from the bottom, each named at the middle of its row: its
    // number on the left, its frequency on the right.
    const double dy = static_cast<double>(bottom - top) / S;
    PlotLayout::Axis channels;
    channels.lo = 0;
    channels.hi = S - 1;
    channels.pixel = [&](double k) { return bottom - (k + 0.5) * dy; };
    channels.text = [](double k, int) { return QString::number(static_cast<int>(k)); };
    channels.rightText = [&](double k) {
      const float mhz = station_.program().channelFrequency[static_cast<std::size_t>(k)];
      return QString("%1 MHz").arg(static_cast<int>(mhz + 0.5f));
    };
    channels.right = right;
    left = layout.leftEdgeFor(channels, kDesignLeft);
    channelMarks = layout.placeVerticalAxis(channels, left);

    // Time: seconds before the newest complete sweep, which ends at the right edge.
    const int columns = ringLength / S;
    const double dx = static_cast<double>(right - left) / columns;
    PlotLayout::Axis time;
    time.lo = -static_cast<double>(columns) / sweeps;
    time.hi = 0.0;
    time.minimumStep = 0.1;
    time.pixel = [&](double t) { return right + t * sweeps * dx; };
    time.text = [](double t, int decimals) { return QString::number(t, 'f', decimals); };
    timeMarks = layout.placeHorizontalAxis(time, bottom);
  }
  layout.placeCentred(left, right, layout.belowHorizontalLabels(bottom), "Time [sec]");

  QPainter p;
  beginFrame(p, {left, top, right, bottom});
  drawLeftTicks(p, channelMarks, left);
  for (const AxisMark& mark : channelMarks) {
    if (!mark.labels.empty()) drawLine(p, {right, mark.at}, {right + 5, mark.at});
  }
  drawBottomTicks(p, timeMarks, bottom);
  drawTexts(p, std::move(layout));
  p.end();
  for (int r = 0; r <= stripHeight; ++r) {
    const QRgb color = toQRgb(ValueToColor(static_cast<float>(r) / static_cast<float>(stripHeight)));
    drawLineOnImage({stripLeft, stripTop + r - 1}, {stripLeft + 10, stripTop + r - 1}, color);
  }

  separateLevels();
  if (drawable) drawCells(left, top, right, bottom, S);
}

void SpectrogramWindow::drawCells(int left, int top, int right, int bottom, int S) {
  const std::vector<std::uint8_t>& bytes = live_.recentDisplayBytes();
  const int columns = static_cast<int>(bytes.size()) / S;
  const float dx = static_cast<float>(right - left) / static_cast<float>(columns);
  const float dy = static_cast<float>(bottom - top) / static_cast<float>(S);
  const float span = static_cast<float>(highLevel - lowLevel);
  const bool original = original_->isChecked();
  const bool smooth = smooth_->isChecked();
  const bool fixed = fixed_->isChecked();
  float* background = channelBackground_.data();
  // In Original a cell's colour depends on its byte alone: one colour per byte value.
  std::array<QRgb, 256> byteColors{};
  if (original) {
    for (int v = 0; v < 256; ++v) byteColors[v] = toQRgb(ValueToColor(static_cast<float>(v - lowLevel) / span));
  }

  // Oldest cell first, so the running background follows the samples in the
  // order they arrived.
  for (const SpectrogramCell& cell : SpectrogramCells(live_.recentSweepPositions(), live_.displayWrite(), S, columns)) {
    const int v = bytes[static_cast<std::size_t>(cell.slot)];
    const int s = cell.row;
    if (smooth) background[s] = (10.0f * background[s] + static_cast<float>(v)) / 11.0f;
    if (original) background[s] = 0.0f;
    if (fixed && !backgroundCaptured) {
      background[s] = static_cast<float>(v);
      if (s == S - 1) backgroundCaptured = true;
    }
    if (!fixed) backgroundCaptured = false;

    const QRgb color =
        original ? byteColors[static_cast<std::size_t>(v)]
                 : toQRgb(ValueToColor(
                       (static_cast<float>(v + kBackgroundLevel) - background[s] - static_cast<float>(lowLevel)) /
                       span));
    const auto edge = [](float at) { return static_cast<int>(at + 0.5f); };
    fillBoxOnImage(edge(static_cast<float>(left) + static_cast<float>(cell.column) * dx),
                   edge(static_cast<float>(bottom) - static_cast<float>(s + 1) * dy),
                   edge(static_cast<float>(left) + static_cast<float>(cell.column + 1) * dx),
                   edge(static_cast<float>(bottom) - static_cast<float>(s) * dy), color);
  }
}
