#include "gui/lightcurve_window.h"

#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "base/format_text.h"
#include "station/plot_scales.h"
#include "station/station.h"

namespace {
const QRect kDesignGeometry(268, 542, 335, 607);
const QSize kImageSize(1457, 873);
constexpr int kGap = 5;  // pixels between the main window and this one
constexpr int kDivisions = 8;
const QColor kCurve(255, 255, 0);
}  // namespace

LightcurveWindow::LightcurveWindow(Station& station, const QRect& mainFrame)
    : PlotWindow(station, "Form3", "Yt", kDesignGeometry, kImageSize), listBox_(new QListWidget(this)) {
  QFont controls = font();
  controls.setPixelSize(11);
  setFont(controls);
  listBox_->setObjectName("ListBox1");
  listBox_->setGeometry(32, 32, 201, 193);
  listBox_->setSelectionMode(QAbstractItemView::SingleSelection);
  listBox_->setUniformItemSizes(true);
  listBox_->hide();
  connect(listBox_, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });

  move(mainFrame.left(), mainFrame.top() + mainFrame.height() + kGap);
  // The outer height is half the main window's; the frame is the part of the
  // outer height that is not client area.
  const int frameExtra = frameGeometry().height() - height();
  resize(width(), mainFrame.height() / 2 - frameExtra);
}

void LightcurveWindow::resizeEvent(QResizeEvent*) {
  const QSize screenSize = screen()->size();
  limitSize({static_cast<int>(0.8 * screenSize.width()), static_cast<int>(0.8 * screenSize.height())});
}

void LightcurveWindow::mousePressEvent(QMouseEvent*) { Image1MouseDown(); }

void LightcurveWindow::Image1MouseDown() { listBox_->show(); }

void LightcurveWindow::ListBox1Click() {
  const int picked = listBox_->currentRow();
  if (picked >= 0) station_.RequestTestpointChannel(picked);
  listBox_->hide();
}

void LightcurveWindow::FillChannelList() {
  listBox_->clear();
  listBox_->setSelectionMode(QAbstractItemView::SingleSelection);
  const int channels =
      std::min(station_.program.channelsPerSweep.load(), static_cast<int>(station_.program.channelFrequency.size()));
  for (int n = 1; n <= channels; ++n) {
    listBox_->addItem(QString::fromStdString(
        FormatText("[%04u]=%8.3fMHz", unsigned(n), station_.program.channelFrequency[n - 1])));
  }
  listFilledForLoad_ = station_.programLoadCount();
}

void LightcurveWindow::drawPlot() {
  if (listFilledForLoad_ != station_.programLoadCount()) FillChannelList();
  const DisplayRings& rings = station_.buffers.rings;
  const int N = static_cast<int>(rings.yt.size());
  const int w = rings.ytWrite;
  const int divisor = std::max(1, station_.decoder.sampleDivisor());

  QPainter p;
  const auto [left, top, right, bottom] = beginFrame(p, 30, 25, 20, 50);

  const LightcurveRange range = FindLightcurveRange(rings.yt, divisor);
  const float spanDb = static_cast<float>(range.hi - range.lo) / (256.0f * static_cast<float>(divisor)) * 2500.0f /
                       station_.config.detector_sens;
  const float division = static_cast<float>(bottom - top) / kDivisions;
  for (int i = 0; i <= kDivisions; ++i) {
    const int y = static_cast<int>(static_cast<float>(top) + static_cast<float>(i) * division);
    drawLine(p, {left, y}, {left - 5, y});
    const float value = static_cast<float>(kDivisions - i) * spanDb / kDivisions - spanDb * 0.5f;
    drawAxisLabelLeft(p, left, static_cast<float>(y), QString::fromStdString(FormatText("%5.0f", value)));
  }
  drawText(p, {2, 2}, "Relative rf-power [dB]");

  // Time axis over the ring's length: minor ticks every 50th, labels every 10th of it.
  const int sweeps = std::max(1, station_.program.sweepsPerSecond.load());
  const int ringLength = std::max(N, 50);
  const float tickPitch = static_cast<float>(right - left) / static_cast<float>(ringLength);
  for (int k = 0; k <= ringLength; ++k) {
    const int x = static_cast<int>(static_cast<float>(left) + static_cast<float>(k) * tickPitch);
    if (k % (ringLength / 50) == 0) drawLine(p, {x, bottom}, {x, bottom + 5});
    if (k % (ringLength / 10) == 0) {
      drawLine(p, {x, bottom + 5}, {x, bottom + 9});
      drawAxisLabelBelow(p, x, bottom, QString::fromStdString(FormatText("%i", (k - ringLength) / sweeps)));
    }
  }
  drawAxisTitleBelow(p, left, right, bottom, "Time [sec]");
  drawHeading(p, "Intensity in time domain.");
  if (w > 0 && w <= N) {
    const int channel = std::clamp(station_.program.testpointChannel.load(), 0,
                                   static_cast<int>(station_.program.channelFrequency.size()) - 1);
    setWindowTitle(QString::fromStdString(FormatText("Yt  f=%6.3fMHz, I=%uDigit, %s",
                                                     station_.program.channelFrequency[channel],
                                                     unsigned(rings.yt[w - 1]), station_.config.titlecomment.c_str())));
  }
  p.end();
  if (N == 0) return;

  // The curve, oldest value at the left. A segment is drawn only when both of
  // its ends lie above the bottom edge and it runs to the right.
  const float verticalScale = static_cast<float>(bottom - top) / static_cast<float>(range.hi - range.lo);
  const float pointPitch = static_cast<float>(right - left) / static_cast<float>(N + 1);
  if (!lastX_ || !lastY_) {
    lastX_ = right;
    lastY_ = top;
  }
  const QRgb curve = kCurve.rgb();
  for (int k = 0; k < N; ++k) {
    const float v = static_cast<float>(rings.yt[(w + k) % N] - range.lo);
    const float x = static_cast<float>(left) + static_cast<float>(k) * pointPitch;
    const float y = static_cast<float>(bottom) - v * verticalScale;
    if (y < static_cast<float>(bottom) && *lastY_ < bottom && static_cast<float>(*lastX_) < x) {
      drawLineOnImage({*lastX_, *lastY_}, {static_cast<int>(x), static_cast<int>(y)}, curve);
    }
    lastX_ = static_cast<int>(x);
    lastY_ = static_cast<int>(y);
  }
}
