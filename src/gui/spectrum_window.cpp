#include "gui/spectrum_window.h"

#include <QButtonGroup>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <optional>
#include <span>

#include "base/format_text.h"
#include "gui/plot_scales.h"
#include "station/station.h"

namespace {
const QRect kDesignGeometry(545, 123, 450, 252);
const QSize kImageSize(1600, 1200);
constexpr int kGap = 10;  // pixels between the main window and this one
constexpr int kDivisions = 8;
constexpr int kDesignTop = 25;           // plot area's top edge
constexpr int kDesignBottomMargin = 50;  // below the plot area: labels, title, unit buttons
constexpr float kLeastTickPitch = 3.0f;  // bars closer than this get no tick each
const QColor kDbBars(0, 255, 0);
const QColor kDigitBars(255, 255, 0);
}  // namespace

SpectrumWindow::SpectrumWindow(Station& station, const LiveView& live, const QRect& mainFrame)
    : PlotWindow(station, live, "Form1", "XY", kDesignGeometry, kImageSize),
      dbButton_(new QRadioButton("dB", this)),
      digitsButton_(new QRadioButton("Digits", this)) {
  QFont controls = font();
  controls.setPixelSize(11);
  setFont(controls);
  dbButton_->setObjectName("RadioButton1");
  // At least the design widths, wider when the captions need it.
  dbButton_->setGeometry(16, 206, std::max(41, dbButton_->sizeHint().width()), 17);
  digitsButton_->setObjectName("RadioButton2");
  digitsButton_->setGeometry(std::max(56, dbButton_->geometry().right() + 4), 206,
                             std::max(49, digitsButton_->sizeHint().width()), 17);
  auto* unit = new QButtonGroup(this);
  unit->addButton(dbButton_);
  unit->addButton(digitsButton_);
  digitsButton_->setChecked(true);
  connect(dbButton_, &QRadioButton::clicked, this, [this] { decibelsChosen(); });
  move(mainFrame.left() + mainFrame.width() + kGap, mainFrame.top());
}

void SpectrumWindow::resizeEvent(QResizeEvent*) {
  const QSize screenSize = screen()->size();
  limitSize({screenSize.width() / 2, screenSize.height() / 2});
}

void SpectrumWindow::prepareRedraw() {
  setWindowTitle(QString::fromStdString(FormatText("XY  %s, %s", station_.operating().program().name.c_str(),
                                                   station_.settings().titlecomment.c_str())));
  dbButton_->move(dbButton_->x(), height() - 19);
  digitsButton_->move(digitsButton_->x(), height() - 19);
  takeSweep(dbButton_->isChecked());
}

void SpectrumWindow::takeSweep(bool dbMode) {
  sweep_ = {};
  const int S = station_.program().channelsPerSweep;
  const std::vector<std::uint16_t>& positions = live_.recentSweepPositions();
  if (S <= 0 || positions.size() != live_.recentDisplayBytes().size()) return;
  // The newest complete sweep, each sample at its own sweep position.
  for (const SpectrogramCell& cell : SpectrogramCells(positions, live_.displayWrite(), S, 1)) {
    const std::optional<std::int32_t> raw = live_.rawValueOf(cell.slot);
    if (!raw) continue;
    const float v = static_cast<float>(*raw);
    // Past the reference's length there is nothing to compare with in dB mode.
    if (dbMode && !referenceCaptured && cell.row < kReferenceLength) {
      referenceSpectrum[static_cast<std::size_t>(cell.row)] = v;
    }
    sweep_.samples.push_back({cell.row, v});
  }
  sweep_.bars = !dbJustSelected;
  sweep_.relative = dbMode && referenceCaptured;
  referenceCaptured = dbMode;
  dbJustSelected = false;
}

void SpectrumWindow::drawPlot() {
  const int S = station_.program().channelsPerSweep;
  const int divisor = std::max(1, station_.sampleDivisor());
  const float dbPerDigit = DbPerDigit(divisor, station_.settings().detector_sens);
  const bool dbMode = dbButton_->isChecked();

  PlotLayout layout = startLayout();
  const int titlesBottom =
      layout.placeTitles(dbMode ? "Relative power [dB]" : "log(power) [digit]", "Intensity in frequency domain.");
  const int line = layout.lineHeight();
  const int top = std::max(kDesignTop, titlesBottom + 2);
  const int bottom = height() - std::max(kDesignBottomMargin, PlotLayout::kTickLength + 2 * line + 5);

  // Vertical axis: eight divisions of `step`, the lowest at -offset. A dB
  // scale of 0 would put every division on one value: such a setting is
  // drawn as 1 dB per division.
  const long long dbStep = std::max<long long>(station_.settings().db_scale, 1);
  const long long step = dbMode ? dbStep : 32LL * divisor;
  const long long offset = dbMode ? dbStep : 0;
  const double pixelsPerUnit = static_cast<double>(bottom - top) / (kDivisions * static_cast<double>(step));
  PlotLayout::Axis vertical;
  vertical.lo = static_cast<double>(-offset);
  vertical.hi = static_cast<double>(kDivisions * step - offset);
  vertical.pixel = [&](double v) { return bottom - (v + static_cast<double>(offset)) * pixelsPerUnit; };
  vertical.text = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
  const int left = layout.leftEdgeFor(vertical, station_.chargePumpTuner() ? 30 : 40);
  const int right = width() - 20;
  const std::vector<AxisMark> verticalMarks = layout.placeVerticalAxis(vertical, left);

  // Frequency axis: round frequencies between the bars when the program's
  // frequencies ascend, else the bars' own frequencies.
  const int labelledChannels = std::min(S, static_cast<int>(station_.program().channelFrequency.size()));
  const float pitch = S > 0 ? static_cast<float>(right - left) / static_cast<float>(S) : 0.0f;
  const auto barCentre = [&](double bar) { return left + (bar + 0.5) * static_cast<double>(pitch); };
  const std::span<const float> frequencies(station_.program().channelFrequency.data(),
                                           static_cast<std::size_t>(std::max(labelledChannels, 0)));
  std::vector<AxisMark> frequencyMarks;
  if (labelledChannels > 0) {
    PlotLayout::Axis horizontal;
    const bool ascending = labelledChannels > 1 && FractionalIndex(frequencies, frequencies.front()).has_value();
    if (ascending) {
      horizontal.lo = frequencies.front();
      horizontal.hi = frequencies.back();
      horizontal.minimumStep = 0.001;
      horizontal.pixel = [&](double f) { return barCentre(FractionalIndex(frequencies, f).value_or(0.0)); };
      horizontal.text = [](double f, int decimals) { return QString::number(f, 'f', decimals); };
    } else {
      horizontal.lo = 0;
      horizontal.hi = labelledChannels - 1;
      horizontal.pixel = barCentre;
      horizontal.text = [&](double bar, int) {
        return QString::number(frequencies[static_cast<std::size_t>(bar)], 'f', 1);
      };
    }
    frequencyMarks = layout.placeHorizontalAxis(horizontal, bottom);
  }
  layout.placeCentred(left, right, layout.belowHorizontalLabels(bottom), "Frequency [MHz]");

  QPainter p;
  beginFrame(p, {left, top, right, bottom});
  drawLeftTicks(p, verticalMarks, left);
  // A short tick under every bar while they stand apart, longer ones at the labels.
  if (pitch >= kLeastTickPitch) {
    for (int j = 0; j < labelledChannels; ++j) {
      const int x = static_cast<int>(barCentre(j));
      drawLine(p, {x, bottom}, {x, bottom + 5});
    }
  }
  drawBottomTicks(p, frequencyMarks, bottom);
  drawTexts(p, std::move(layout));

  if (!sweep_.bars) return;
  // Bars: each two pixels wide (its centre column and the one left of it),
  // standing on the bottom edge.
  const float scale = static_cast<float>(bottom - top) / (kDivisions * static_cast<float>(step));
  const QColor barColor = dbMode ? kDbBars : kDigitBars;
  for (const Sample& sample : sweep_.samples) {
    const int k = sample.channel;
    float y;
    if (sweep_.relative) {
      y = k < kReferenceLength ? static_cast<float>(bottom) -
                                     scale * ((sample.value - referenceSpectrum[static_cast<std::size_t>(k)]) *
                                                  dbPerDigit +
                                              static_cast<float>(offset))
                               : static_cast<float>(bottom);
    } else {
      y = static_cast<float>(bottom) - sample.value * scale;
    }
    if (!(y <= static_cast<float>(bottom))) y = static_cast<float>(bottom);  // below the plot, or no number
    if (y < static_cast<float>(top)) y = static_cast<float>(top);
    const int x = static_cast<int>(barCentre(k));
    fillBox(p, x - 1, static_cast<int>(y) + 1, x + 1, bottom + 1, barColor);
  }
}
