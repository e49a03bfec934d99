#include "gui/spectrum_window.h"

#include <QButtonGroup>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/format_text.h"
#include "station/plot_scales.h"
#include "station/station.h"

namespace {
const QRect kDesignGeometry(545, 123, 450, 252);
const QSize kImageSize(1600, 1200);
constexpr int kGap = 10;  // pixels between the main window and this one
constexpr int kDivisions = 8;
const QColor kDbBars(0, 255, 0);
const QColor kDigitBars(255, 255, 0);
}  // namespace

SpectrumWindow::SpectrumWindow(Station& station, const QRect& mainFrame)
    : PlotWindow(station, "Form1", "XY", kDesignGeometry, kImageSize),
      dbButton_(new QRadioButton("dB", this)),
      digitsButton_(new QRadioButton("Digits", this)) {
  QFont controls = font();
  controls.setPixelSize(11);
  setFont(controls);
  dbButton_->setObjectName("RadioButton1");
  dbButton_->setGeometry(16, 206, 41, 17);
  digitsButton_->setObjectName("RadioButton2");
  digitsButton_->setGeometry(56, 206, 49, 17);
  auto* unit = new QButtonGroup(this);
  unit->addButton(dbButton_);
  unit->addButton(digitsButton_);
  digitsButton_->setChecked(true);
  connect(dbButton_, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
  move(mainFrame.left() + mainFrame.width() + kGap, mainFrame.top());
}

void SpectrumWindow::resizeEvent(QResizeEvent*) {
  const QSize screenSize = screen()->size();
  limitSize({screenSize.width() / 2, screenSize.height() / 2});
}

void SpectrumWindow::drawPlot() {
  const int S = station_.program.channelsPerSweep;
  const int divisor = std::max(1, station_.decoder.sampleDivisor());
  const float dbPerDigit = DbPerDigit(divisor, station_.config.detector_sens);
  const bool dbMode = dbButton_->isChecked();

  // Both radio buttons sit in the bottom margin.
  dbButton_->move(dbButton_->x(), height() - 19);
  digitsButton_->move(digitsButton_->x(), height() - 19);

  QPainter p;
  const auto [left, top, right, bottom] = beginFrame(p, station_.loader.chargePumpTuner ? 30 : 40, 25, 20, 50);

  // Vertical axis. A dB scale of 0 would put every division on one value:
  // such a setting is drawn as 1 dB per division.
  const long long dbStep = std::max<long long>(station_.config.db_scale, 1);
  const long long step = dbMode ? dbStep : 32LL * divisor;
  const long long offset = dbMode ? dbStep : 0;
  drawText(p, {2, 2}, dbMode ? "Relative power [dB]" : "log(power) [digit]");
  const float division = static_cast<float>(bottom - top) / kDivisions;
  for (int i = 0; i <= kDivisions; ++i) {
    const int y = static_cast<int>(static_cast<float>(top) + static_cast<float>(i) * division);
    drawLine(p, {left, y}, {left - 5, y});
    drawAxisLabelLeft(p, left, static_cast<float>(y),
                      QString::fromStdString(FormatText("%5lld", (kDivisions - i) * step - offset)));
  }

  // Frequency axis, when there is a sweep to show.
  const float pitch = S > 0 ? static_cast<float>(right - left) / static_cast<float>(S) : 0.0f;
  const int labelledChannels = std::min(S, static_cast<int>(station_.program.channelFrequency.size()));
  for (int j = 0; j < labelledChannels; ++j) {
    const int x = static_cast<int>(static_cast<float>(left) + 0.5f * pitch + static_cast<float>(j) * pitch);
    drawLine(p, {x, bottom}, {x, bottom + 5});
    bool longTick = true;
    bool labelled = true;
    if (S >= 100) {
      longTick = j % 10 == 0;
      labelled = j % 25 == 0;
    } else if (S > 10) {
      longTick = j % 2 == 0;
      labelled = j % 5 == 0;
    }
    if (longTick) drawLine(p, {x, bottom + 5}, {x, bottom + 9});
    if (labelled) {
      drawAxisLabelBelow(p, x, bottom,
                         QString::fromStdString(FormatText("%6.1f", station_.program.channelFrequency[j])));
    }
  }
  drawAxisTitleBelow(p, left, right, bottom, "Frequency [MHz]");
  drawHeading(p, "Intensity in frequency domain.");
  setWindowTitle(QString::fromStdString(FormatText("XY  %s, %s", station_.config.frqfile.c_str(),
                                                   station_.config.titlecomment.c_str())));

  DisplayRings& rings = station_.buffers.rings;
  const int ringLength = static_cast<int>(rings.xy.size());
  if (S <= 0 || ringLength == 0) return;

  // Bars: one sweep read from the ring, each bar two pixels wide (its centre
  // column and the one left of it), standing on the bottom edge.
  const float scale = static_cast<float>(bottom - top) / (kDivisions * static_cast<float>(step));
  const QColor barColor = dbMode ? kDbBars : kDigitBars;
  float x = static_cast<float>(left) + pitch * 0.5f;
  int k = 0;
  int& read = rings.xyRead;
  read = std::clamp(read, 0, ringLength - 1);
  // One sweep ends where the distance to the newest sample is a multiple of
  // the channel count; a whole ring is the most a redraw ever reads.
  for (int reads = 0; reads < ringLength; ++reads) {
    const std::int32_t v = rings.xy[read];
    read = (read + 1) % ringLength;
    // Past the reference's length there is nothing to compare with in dB mode.
    const bool inReference = k < kReferenceLength;
    if (dbMode && !referenceCaptured && inReference) referenceSpectrum[k] = static_cast<float>(v);
    float y;
    if (dbMode && referenceCaptured) {
      y = inReference ? static_cast<float>(bottom) -
                            scale * ((static_cast<float>(v) - referenceSpectrum[k]) * dbPerDigit +
                                     static_cast<float>(offset))
                      : static_cast<float>(bottom);
    } else {
      y = static_cast<float>(bottom) - static_cast<float>(v) * scale;
    }
    if (!(y <= static_cast<float>(bottom))) y = static_cast<float>(bottom);  // below the plot, or no number
    if (y < static_cast<float>(top)) y = static_cast<float>(top);
    const int barTop = static_cast<int>(y);
    if (!dbJustSelected) fillBox(p, static_cast<int>(x) - 1, barTop + 1, static_cast<int>(x) + 1, bottom + 1, barColor);
    x += pitch;
    const int d = (rings.xyWrite - 1) - read;
    if (std::abs(d) % S == 0) break;
    ++k;
  }
  referenceCaptured = true;
  dbJustSelected = false;
  if (!dbMode) referenceCaptured = false;
}
