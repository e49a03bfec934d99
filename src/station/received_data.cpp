// What the station does with what the decoder and the state machine report:
// receiver lines and facts, stored samples, complete files, the end of
// transmission, and the controls that follow the measurement.
#include <algorithm>

#include "base/format_text.h"
#include "station/station.h"

namespace {

bool Contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

void Station::lineReceived(std::string_view line) {
  if (!overviewRunning_) HostMessage(line);
  if (Contains(line, "$CRX:")) link_.receiverResponded = true;
}

void Station::overviewLine(std::string_view, const OverviewStep& step) {
  if (!overviewRunning_) return;
  WriteOverviewLine(step);
  if (IsLastStep(step)) EndOverview();
}

void Station::receiverReset() {
  ++health_.counts.receiverResets;
  HostMessage("$HST:Watchdog triggered -> Reset");
  if (overviewRunning_) {
    // The reset ended the receiver's sweep: the overview ends with what it
    // has, and the station stays as it was before the overview.
    HostMessage(FormatText("$HST:Overview ended by a receiver reset after %d steps", int(overviewRows_)));
    EndOverview();
    return;
  }
  Parameterise();
  timers_.start(TimerId::AutoRestart);
}

void Station::receiverFact(ReceiverFact fact) {
  switch (fact) {
    case ReceiverFact::ChargePumpTuner:
      HostMessage("$HST:CD1316LV/IV detected");
      loader_.chargePumpTuner = true;
      break;
    case ReceiverFact::Connected:
      HostMessage("$HST:Receiver connected");
      showReceiverLine("Receiver connected");
      break;
    case ReceiverFact::OldFirmware:
      HostMessage("$HST:Found LO=25.43 MHz");
      loader_.intermediateFrequency = 36.13f;
      break;
  }
}

void Station::sweepsComplete() {
  health_.counts.sweeps += static_cast<std::uint64_t>(std::max(0, program_.sweepsPerSecond.load()));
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
  if (overviewRunning_) return;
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
  HostMessage("$HST:EOT (&) detected");
}

void Station::writeHeldFile() {
  const int channels = program_.channelsPerSweep;
  const int columns = buffers_.column + 1;
  const bool held =
      channels > 0 && buffers_.holdsSamples() &&
      static_cast<std::size_t>(columns) * static_cast<std::size_t>(channels) <= buffers_.spectrogram.size();
  if (settings().fitsenable == 1 && !held) {
    // With a file time of 0 every sample ends a file: said once, not per sample.
    if (!unwritableFileReported_) {
      HostMessage("$HST:FITS file not written: the spectrogram buffer holds no file of this size");
      unwritableFileReported_ = true;
    }
  } else if (settings().fitsenable == 1) {
    unwritableFileReported_ = false;
    const bool dataFolderMissing = DataFolderMissing();
    FitsInput input;
    input.spectrogram =
        std::span<std::uint8_t>(buffers_.spectrogram.data(), static_cast<std::size_t>(columns) * channels);
    input.channels = channels;
    input.columns = columns;
    input.firstStoredSample = buffers_.fileFirstSample;
    input.storedSamples = buffers_.sampleIndex;
    input.sweepsPerSecond = program_.sweepsPerSecond;
    input.start = CalendarFromDateTime(buffers_.fileStartTime);
    input.channelFrequency = program_.channelFrequency.data();
    input.calibration = &calibration_;
    input.mmode = operating_.mode();
    input.focusCode = operating_.focusCode();
    input.datapath = settings().datapath.view();
    input.instrument = settings().instrument.view();
    input.origin = settings().origin.view();
    const ProgramLocation programInForce = operating_.program();
    input.frqfile = programInForce.name.view();
    input.latitudeCode = settings().latitudeCode;
    input.latitude = settings().latitude;
    input.longitudeCode = settings().longitudeCode;
    input.longitude = settings().longitude;
    input.height = settings().height;
    input.agclevel = settings().agclevel;
    const FitsReport report = fits_.SaveFitsFile(input);
    shown_.lastFitsLine = report.resultLine;
    shown_.freeSpaceLine = report.freeSpaceLine;
    HostMessage(report.hostMessage);
    if (dataFolderMissing && report.status == 0) {
      HostMessage(FormatText("$HST:Datafile path missing: %s written to the working folder", report.fileName.c_str()));
    }
    countFitsFile(report.status == 0);
    if (report.status == 0) {
      tellProductListeners(&ProductEvents::fitsFileWritten, std::filesystem::absolute(report.fileName));
    }
  }
  buffers_.StartFile();
  measurement_.FileWritten();
}

void Station::fileStarted() {
  buffers_.StartFile();
  releaseControls();
  buffers_.fileStartTime = clockSnapshot_.dateTime();
}

void Station::measurementHalted() { releaseControls(); }

void Station::nextEntryChanged(const std::string&) { publishStatus(); }
