// What the station does with what the decoder and the state machine report:
// receiver lines and facts, stored samples, complete files, the end of
// transmission, and the controls that follow the measurement.
#include <algorithm>

#include "base/format_text.h"
#include "station/lightcurve_rows.h"
#include "station/station.h"

namespace {

// Acts on what the decoder and the measurement state machine report, by way of the shared
// buffers_, timers_, shown_ and health_ members. A running overview changes the path: receiver
// lines stay out of the log, steps go to the recorder's overview, and a reset ends the overview
// instead of starting the restart timer. For stored samples, heldFile describes the buffers
// without copying the spectrogram, so writeHeldFile must hand that description over before it
// starts the next file.
bool Contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

void Station::lineReceived(std::string_view line) {
  if (!recorder_.isOverviewRunning()) HostMessage(LogLevel::kInfo, line);
  // The response is noted during an overview too; only the logging above is held back.
  if (Contains(line, "$CRX:")) link_.receiverResponded = true;
}

void Station::overviewLine(std::string_view, const OverviewStep& step) {
  if (!recorder_.isOverviewRunning()) return;
  recorder_.writeOverviewStep(step);
  // Tested after the write, so the last step also reaches the recorder before the overview ends.
  if (IsLastStep(step)) recorder_.endOverview();
}

void Station::receiverReset() {
  ++health_.counts.receiverResets;
  HostMessage(LogLevel::kWarning, "$HST:Watchdog triggered -> Reset");
  if (recorder_.isOverviewRunning()) {
    // The reset ended the receiver's sweep: the overview ends with what it
    // has, and the station stays as it was before the overview.
    HostMessage(LogLevel::kWarning,
                FormatText("$HST:Overview ended by a receiver reset after %d steps", int(recorder_.overviewRows())));
    recorder_.endOverview();
    return;
  }
  // A reset is counted in receiverResets, so the timer is started directly here; going through
  // restartNeeded could count it as a data loss as well.
  Parameterise();
  timers_.start(TimerId::AutoRestart);
}

void Station::receiverFact(ReceiverFact fact) {
  switch (fact) {
    case ReceiverFact::ChargePumpTuner:
      HostMessage(LogLevel::kInfo, "$HST:CD1316LV/IV detected");
      loader_.chargePumpTuner = true;
      break;
    case ReceiverFact::Connected:
      HostMessage(LogLevel::kInfo, "$HST:Receiver connected");
      showReceiverLine("Receiver connected");
      break;
    case ReceiverFact::OldFirmware:
      HostMessage(LogLevel::kInfo, "$HST:Found LO=25.43 MHz");
      loader_.intermediateFrequency = 36.13f;
      break;
  }
}

void Station::sweepsComplete() {
  // Each call adds a whole second's worth of sweeps. The max keeps a negative rate from wrapping:
  // -1 cast to 64 unsigned bits would add 18446744073709551615.
  health_.counts.sweeps += static_cast<std::uint64_t>(std::max(0, program_.sweepsPerSecond.load()));
  // Calls alternate between light curve with spectrum and the spectrogram, so a visible plot is
  // redrawn on every second call.
  if (plotRefreshPhase_ == 0) {
    if (window_.isPlotVisible(Plot::Lightcurve)) window_.redrawPlot(Plot::Lightcurve);
    if (window_.isPlotVisible(Plot::Spectrum)) window_.redrawPlot(Plot::Spectrum);
    plotRefreshPhase_ = 1;
  } else {
    if (window_.isPlotVisible(Plot::Spectrogram)) window_.redrawPlot(Plot::Spectrogram);
    plotRefreshPhase_ = 0;
  }
}

void Station::fileProgress() {
  const unsigned filetime = settings().filetime;
  const int columnsPerFile = buffers_.columnsPerFile;
  if (columnsPerFile <= 0) {
    shown_.columnLine =
        FormatText("Column %u (no columns per file with %usec filetime)", unsigned(buffers_.column), filetime);
    return;
  }
  shown_.columnLine = FormatText("Column %u of %u columns (=%5.1f%% of %usec filetime)", unsigned(buffers_.column),
                                 unsigned(columnsPerFile), buffers_.column * 100.0f / columnsPerFile, filetime);
}

void Station::loadMeasured(float percent) {
  if (recorder_.isOverviewRunning()) return;
  // The bar value is cut off while the text is rounded: 99.6 gives 99 on the bar and 100% in the
  // text.
  showProgress(static_cast<int>(percent), FormatText("Load =%4.0f%%", percent));
}

void Station::restartNeeded() {
  // Said for every sample that shows the loss; one restart follows them all.
  if (!timers_.isRunning(TimerId::AutoRestart)) ++health_.counts.dataLossRestarts;
  timers_.start(TimerId::AutoRestart);
}

void Station::receiverSilent() {
  // As after a reset: the receiver may have lost its settings.
  Parameterise();
  restartNeeded();
}

void Station::endOfTransmission() {
  measurement_.EndOfTransmission();
  HostMessage(LogLevel::kInfo, "$HST:EOT (&) detected");
}

void Station::writeHeldFile() {
  // heldFile may return nothing; the buffers and the state machine move on to the next file all
  // the same.
  recorder_.fileComplete(heldFile());
  buffers_.StartFile();
  measurement_.FileWritten();
}

std::optional<FileSamples> Station::heldFile() {
  const int channels = program_.channelsPerSweep;
  // column is the zero-based index of the current column: at 899 the file has 900 columns, and
  // with 200 channels its 180000 values must fit in the spectrogram buffer.
  const int columns = buffers_.column + 1;
  const bool held =
      channels > 0 && buffers_.holdsSamples() &&
      static_cast<std::size_t>(columns) * static_cast<std::size_t>(channels) <= buffers_.spectrogram.size();
  if (!held) return std::nullopt;
  FileSamples file;
  file.spectrogram = std::span(buffers_.spectrogram.data(), static_cast<std::size_t>(columns) * channels);
  file.channels = channels;
  file.columns = columns;
  file.firstStoredSample = buffers_.fileFirstSample;
  file.storedSamples = buffers_.sampleIndex;
  file.sweepsPerSecond = program_.sweepsPerSecond;
  file.start = buffers_.fileStartTime;
  file.channelFrequency = program_.channelFrequency.data();
  file.calibration = &calibration_;
  file.mode = operating_.mode();
  file.focusCode = operating_.focusCode();
  file.program = operating_.program().name.str();
  return file;
}

void Station::lightcurveRowDue() {
  // The decoder clears the sums after this, whether the row is written or not.
  const std::optional<LightcurveRowDue> row = ClosedLightcurveRow(
      buffers_.lightcurve, program_, calibration_, decoder_.sampleDivisor(), operating_.mode(),
      clockSnapshot_.decimalHours);
  if (row) recorder_.saveLightcurveRow(*row);
}

void Station::fileStarted() {
  buffers_.StartFile();
  releaseControls();
  buffers_.fileStartTime = clockSnapshot_.dateTime();
}

void Station::measurementHalted() { releaseControls(); }

void Station::nextEntryChanged(const std::string&) { publishStatus(); }
