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
  if (!overviewRunning) HostMessage(line);
  if (Contains(line, "$CRX:")) link.receiverResponded = true;
}

void Station::overviewLine(std::string_view, const OverviewStep& step) {
  if (!overviewRunning) return;
  WriteOverviewLine(step);
  if (IsLastStep(step)) EndOverview();
}

void Station::receiverReset() {
  ++health_.counts.receiverResets;
  HostMessage("$HST:Watchdog triggered -> Reset");
  if (overviewRunning) {
    // The reset ended the receiver's sweep: the overview ends with what it
    // has, and the station stays as it was before the overview.
    HostMessage(FormatText("$HST:Overview ended by a receiver reset after %d steps", int(overviewRows)));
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
      loader.chargePumpTuner = true;
      break;
    case ReceiverFact::Connected:
      HostMessage("$HST:Receiver connected");
      showReceiverLine("Receiver connected");
      break;
    case ReceiverFact::OldFirmware:
      HostMessage("$HST:Found LO=25.43 MHz");
      loader.intermediateFrequency = 36.13f;
      break;
  }
}

void Station::sweepsComplete() {
  health_.counts.sweeps += static_cast<std::uint64_t>(std::max(0, program.sweepsPerSecond.load()));
  if (plotRefreshPhase_ == 0) {
    if (window.isPlotVisible(Plot::Lightcurve)) window.redrawPlot(Plot::Lightcurve);
    if (window.isPlotVisible(Plot::Spectrum)) window.redrawPlot(Plot::Spectrum);
    plotRefreshPhase_ = 1;
  } else {
    if (window.isPlotVisible(Plot::Spectrogram)) window.redrawPlot(Plot::Spectrogram);
    plotRefreshPhase_ = 0;
  }
}

void Station::fileProgress() {
  const unsigned filetime = config.filetime;
  const int columnsPerFile = buffers.columnsPerFile;
  if (columnsPerFile <= 0) {
    shown_.columnLine =
        FormatText("Column %u (no columns per file with %usec filetime)", unsigned(buffers.column), filetime);
    return;
  }
  shown_.columnLine = FormatText("Column %u of %u columns (=%5.1f%% of %usec filetime)", unsigned(buffers.column),
                                 unsigned(columnsPerFile), buffers.column * 100.0f / columnsPerFile, filetime);
}

void Station::loadMeasured(float percent) {
  if (overviewRunning) return;
  showProgress(static_cast<int>(percent), FormatText("Load =%4.0f%%", percent));
}

void Station::restartNeeded() {
  // Said for every sample that shows the loss; one restart follows them all.
  if (!timers_.isRunning(TimerId::AutoRestart)) ++health_.counts.dataLossRestarts;
  timers_.start(TimerId::AutoRestart);
}

void Station::endOfTransmission() {
  measurement.EndOfTransmission();
  HostMessage("$HST:EOT (&) detected");
}

void Station::writeHeldFile() {
  const int channels = program.channelsPerSweep;
  const int columns = buffers.column + 1;
  const bool held = channels > 0 && buffers.holdsSamples() &&
                    static_cast<std::size_t>(columns) * static_cast<std::size_t>(channels) <= buffers.spectrogram.size();
  if (config.fitsenable == 1 && !held) {
    // With a file time of 0 every sample ends a file: said once, not per sample.
    if (!unwritableFileReported_) {
      HostMessage("$HST:FITS file not written: the spectrogram buffer holds no file of this size");
      unwritableFileReported_ = true;
    }
  } else if (config.fitsenable == 1) {
    unwritableFileReported_ = false;
    const bool dataFolderMissing = DataFolderMissing();
    FitsInput input;
    input.spectrogram =
        std::span<std::uint8_t>(buffers.spectrogram.data(), static_cast<std::size_t>(columns) * channels);
    input.channels = channels;
    input.columns = columns;
    input.firstStoredSample = buffers.fileFirstSample;
    input.storedSamples = buffers.sampleIndex;
    input.sweepsPerSecond = program.sweepsPerSecond;
    input.start = CalendarFromDateTime(buffers.fileStartTime);
    input.channelFrequency = program.channelFrequency.data();
    input.calibration = &calibration;
    input.mmode = config.mmode;
    input.focusCode = config.focuscode;
    input.datapath = config.datapath.view();
    input.instrument = config.instrument.view();
    input.origin = config.origin.view();
    input.frqfile = config.frqfile.view();
    input.latitudeCode = config.latitudeCode;
    input.latitude = config.latitude;
    input.longitudeCode = config.longitudeCode;
    input.longitude = config.longitude;
    input.height = config.height;
    input.agclevel = config.agclevel;
    const FitsReport report = fits.SaveFitsFile(input);
    shown_.lastFitsLine = report.label11;
    shown_.freeSpaceLine = report.label15;
    HostMessage(report.hostMessage);
    if (dataFolderMissing && report.status == 0) {
      HostMessage(FormatText("$HST:Datafile path missing: %s written to the working folder", report.fileName.c_str()));
    }
    countFitsFile(report.status == 0);
    if (report.status == 0) {
      tellProductListeners(&ProductEvents::fitsFileWritten, std::filesystem::absolute(report.fileName));
    }
  }
  buffers.StartFile();
  measurement.FileWritten();
}

void Station::fileStarted() {
  buffers.StartFile();
  releaseControls();
  buffers.fileStartTime = clockSnapshot.dateTime();
}

void Station::measurementHalted() { releaseControls(); }

void Station::nextEntryChanged(const std::string&) { publishStatus(); }
