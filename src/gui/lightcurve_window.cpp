/*
 * Draws a ring of recorded values as a curve over time, on a dB scale fitted to those values, and
 * lets the operator pick the channel to record from a list. Each redraw runs through drawPlot: it
 * first refills the list if another program was loaded, then finds the value range, lets the
 * layout place titles and axes, and paints the frame. The curve comes last, since its scale
 * depends on the edges the layout left free. A pick is handed to the station as a request and
 * changes nothing here except hiding the list.
 */
#include "gui/lightcurve_window.h"

#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "base/format_text.h"
#include "gui/plot_scales.h"
#include "station/station.h"

namespace {
const QRect kDesignGeometry(268, 542, 335, 607);
const QSize kImageSize(1457, 873);
constexpr int kGap = 5;  // pixels between the main window and this one
constexpr int kDesignLeft = 30;           // plot area's left and top edges
constexpr int kDesignTop = 25;
constexpr int kDesignBottomMargin = 50;   // below the plot area: labels and title
const QColor kCurve(255, 255, 0);
}  // namespace

LightcurveWindow::LightcurveWindow(Station& station, const LiveView& live, const QRect& mainFrame)
    : PlotWindow(station, live, "Form3", "Yt", kDesignGeometry, kImageSize), channelList_(new QListWidget(this)) {
  QFont controls = font();
  controls.setPixelSize(11);
  setFont(controls);
  channelList_->setObjectName("ListBox1");
  channelList_->setGeometry(32, 32, 201, 193);
  channelList_->setSelectionMode(QAbstractItemView::SingleSelection);
  channelList_->setUniformItemSizes(true);
  channelList_->hide();
  connect(channelList_, &QListWidget::itemClicked, this, [this] { takeChosenChannel(); });

  move(mainFrame.left(), mainFrame.top() + mainFrame.height() + kGap);
  // The outer height is half the main window's; the frame is the part of the
  // outer height that is not client area.
  const int frameExtra = frameGeometry().height() - height();
  // With a main window 480 pixels high and a frame taking 30, the client area becomes 240 - 30 =
  // 210 high.
  resize(width(), mainFrame.height() / 2 - frameExtra);
}

// The limit is worked out at each resize from the screen the window is on: 1920 x 1080 gives at
// most 1536 x 864.
void LightcurveWindow::resizeEvent(QResizeEvent*) {
  const QSize screenSize = screen()->size();
  limitSize({static_cast<int>(0.8 * screenSize.width()), static_cast<int>(0.8 * screenSize.height())});
}

void LightcurveWindow::mousePressEvent(QMouseEvent*) { openChannelList(); }

void LightcurveWindow::openChannelList() { channelList_->show(); }

// Rows are in the order FillChannelList added them, so the row is the zero-based channel index
// although its text counts from 1. A row of -1 means nothing is selected; the list then closes
// without a request.
void LightcurveWindow::takeChosenChannel() {
  const int picked = channelList_->currentRow();
  if (picked >= 0) station_.RequestTestpointChannel(picked);
  channelList_->hide();
}

void LightcurveWindow::FillChannelList() {
  channelList_->clear();
  channelList_->setSelectionMode(QAbstractItemView::SingleSelection);
  const FrequencyProgram& program = station_.program();
  // The smaller count keeps the loop inside channelFrequency when the program states more channels
  // than it has frequencies.
  const int channels = std::min(program.channelsPerSweep, static_cast<int>(program.channelFrequency.size()));
  for (int n = 1; n <= channels; ++n) {
    channelList_->addItem(
        QString::fromStdString(FormatText("[%04u]=%8.3fMHz", unsigned(n), program.channelFrequency[n - 1])));
  }
  // Remembering the load count lets drawPlot skip the refill until another program is loaded.
  listFilledForLoad_ = station_.programLoadCount();
}

void LightcurveWindow::drawPlot() {
  // An empty listFilledForLoad_ differs from any count, so the first redraw fills the list.
  if (listFilledForLoad_ != station_.programLoadCount()) FillChannelList();
  const std::vector<std::int32_t>& values = live_.testpointValues();
  const int N = static_cast<int>(values.size());
  // The write position is the slot after the newest value and, in a full ring, also the oldest
  // one.
  const int w = live_.testpointWrite();
  const int divisor = std::max(1, station_.sampleDivisor());

  PlotLayout layout = startLayout();
  const int titlesBottom = layout.placeTitles("Relative rf-power [dB]", "Intensity in time domain.");
  const int line = layout.lineHeight();
  const int top = std::max(kDesignTop, titlesBottom + 2);
  const int bottom = height() - std::max(kDesignBottomMargin, PlotLayout::kTickLength + 2 * line + 5);

  // Vertical axis in dB about the middle of the range shown.
  const LightcurveRange range = FindLightcurveRange(values, divisor);
  // Example: a range of 256 with divisor 1 and detector_sens 25 gives 1 * 2500 / 25 = 100 dB from
  // bottom to top.
  const float spanDb = static_cast<float>(range.hi - range.lo) / (256.0f * static_cast<float>(divisor)) * 2500.0f /
                       station_.settings().detector_sens;
  PlotLayout::Axis vertical;
  vertical.lo = -spanDb / 2.0;
  vertical.hi = spanDb / 2.0;
  vertical.minimumStep = 0.1;
  // With top 25, bottom 325 and a span of 100 dB, 0 dB falls on pixel 175 and +50 dB on pixel 25.
  vertical.pixel = [&](double db) { return (top + bottom) / 2.0 - db * (bottom - top) / spanDb; };
  vertical.text = [](double db, int decimals) { return QString::number(db, 'f', decimals); };
  // The left edge follows from the vertical labels, so the vertical axis must be described before
  // anything horizontal is placed.
  const int left = layout.leftEdgeFor(vertical, kDesignLeft);
  const int right = width() - 20;
  const std::vector<AxisMark> verticalMarks = layout.placeVerticalAxis(vertical, left);

  // Time axis: seconds before the newest value, which stands at the right edge.
  const int sweeps = std::max(1, station_.program().sweepsPerSecond);
  const int ringLength = std::max(N, 1);
  PlotLayout::Axis horizontal;
  // A ring of 1000 values at 4 sweeps per second starts the axis at -250 s.
  horizontal.lo = -static_cast<double>(ringLength) / sweeps;
  horizontal.hi = 0.0;
  horizontal.minimumStep = 0.1;
  horizontal.pixel = [&](double t) { return left + (t * sweeps + ringLength) * (right - left) / ringLength; };
  horizontal.text = [](double t, int decimals) { return QString::number(t, 'f', decimals); };
  const std::vector<AxisMark> timeMarks = layout.placeHorizontalAxis(horizontal, bottom);
  layout.placeCentred(left, right, layout.belowHorizontalLabels(bottom), "Time [sec]");

  QPainter p;
  beginFrame(p, {left, top, right, bottom});
  drawLeftTicks(p, verticalMarks, left);
  drawBottomTicks(p, timeMarks, bottom);
  drawTexts(p, std::move(layout));
  // At 0 there is no slot before the write position to read, so the title stays as it was.
  if (w > 0 && w <= N) {
    const auto& frequencies = station_.program().channelFrequency;
    const int channel =
        std::clamp(station_.operating().testpointChannel(), 0, static_cast<int>(frequencies.size()) - 1);
    setWindowTitle(QString::fromStdString(FormatText("Yt  f=%6.3fMHz, I=%uDigit, %s", frequencies[channel],
                                                     unsigned(values[w - 1]),
                                                     station_.settings().titlecomment.c_str())));
  }
  p.end();
  if (N == 0) return;

  // The curve, oldest value at the left. A segment is drawn only when both of
  // its ends lie above the bottom edge and it runs to the right.
  const float verticalScale = static_cast<float>(bottom - top) / static_cast<float>(range.hi - range.lo);
  const float pointPitch = static_cast<float>(right - left) / static_cast<float>(N + 1);
  // Starting at the right edge makes the first point fail the x test below, so no line leads into
  // it. On later redraws the previous curve's last point has the same effect.
  if (!lastX_ || !lastY_) {
    lastX_ = right;
    lastY_ = top;
  }
  const QRgb curve = kCurve.rgb();
  for (int k = 0; k < N; ++k) {
    // With N = 1000 and w = 300 the loop reads slots 300 to 999, then 0 to 299, ending at the
    // newest value.
    const float v = static_cast<float>(values[(w + k) % N] - range.lo);
    const float x = static_cast<float>(left) + static_cast<float>(k) * pointPitch;
    const float y = static_cast<float>(bottom) - v * verticalScale;
    if (y < static_cast<float>(bottom) && *lastY_ < bottom && static_cast<float>(*lastX_) < x) {
      drawLineOnImage({*lastX_, *lastY_}, {static_cast<int>(x), static_cast<int>(y)}, curve);
    }
    // The end point moves on even when no segment was drawn, so the curve resumes after a gap
    // instead of bridging it.
    lastX_ = static_cast<int>(x);
    lastY_ = static_cast<int>(y);
  }
}
