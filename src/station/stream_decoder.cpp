/*
 * Turns the receiver's byte stream into logged text lines, stored samples and finished files. Each
 * pass first takes the clock snapshot and makes the checks that depend on time, then sends the
 * pending bytes one by one through classify(), which picks the state, and act(), which does that
 * state's work. Text ends up in processLine(); digits go through the group reader to takeGroups()
 * and storeSample(), which calls CompleteFile() when a file is full or a flush is asked for. The
 * passes share the station's measurement buffers and flags, so the order of the steps within a
 * pass matters.
 */
#include "station/stream_decoder.h"

#include <algorithm>
#include <string>

#include "station/station.h"
#include "base/format_text.h"
#include "config/line_scanner.h"

namespace {

constexpr std::uint8_t kPrompt = ']';
constexpr std::uint8_t kLineStart = '$';
constexpr std::uint8_t kLineEnd = '\r';
constexpr std::uint8_t kSamplesStart = 0x02;
constexpr std::uint8_t kEndOfTransmission = '&';

// Unscoped, so the values can be assigned to and compared with the plain integer decoderState,
// whose initial 0 is kPromptState.
enum State : std::uint8_t { kPromptState, kLineStartState, kLineTextState, kLineEndState, kSampleStartState,
                            kSampleDigitState, kEotState };

bool Contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

// The checks come before the drain on purpose: followMeasurement() resets the silence clock before
// reportSilence() reads it, and endFileAtGap() closes the old file before this pass's samples
// could join it.
void StreamDecoder::DecodeReceiveRing() {
  passTime_ = station_.clockSnapshot.dateTime();
  followMeasurement();
  reportLineLosses();
  endFileAtGap();
  ReceiveRing& ring = station_.link.receiveRing;
  // Taken before anything is drained, so bytes from before a line loss still count as arrived and
  // the load reflects the whole backlog.
  const int fill = ring.pending();
  const auto consume = [this](std::uint8_t byte) {
    classify(byte);
    act(byte);
  };
  // The drain is split at the point where the line returned: bytes up to there still belong to the
  // old sweep alignment and are stored, then lineBack() closes the file, and the rest is decoded
  // by the drain below.
  if (const std::optional<int> back = station_.link.TakeLineReturn()) {
    ring.drainUntil(*back, consume);  // what arrived before the line was lost
    lineBack();
  }
  reportSilence(fill > 0);
  if (fill == 0) return;
  ring.drain(consume);
  reportInvalidGroups();
  showLoad(fill);
}

void StreamDecoder::followMeasurement() {
  const bool acquiring = station_.measurement.acquiring;
  // Acts on the change from not acquiring to acquiring, seen by comparing with the previous pass.
  // It is the one place that clears alignmentLost_, so storing resumes after a line loss only once
  // acquiring has been off for a pass.
  if (acquiring && !wasAcquiring_) {
    // A fresh start: the receiver begins its sweeps anew, and the first row
    // holds only samples of this measurement.
    alignmentLost_ = false;
    station_.buffers.lightcurve.Clear();
    // Silence is counted from the start of the measurement; an older byte time would report it at
    // once.
    lastByteTime_ = passTime_;
    silenceReported_ = false;
  }
  wasAcquiring_ = acquiring;
}

void StreamDecoder::reportLineLosses() {
  const std::uint32_t losses = station_.link.lineLosses.load(std::memory_order_acquire);
  // Compares the running count with the last one seen, so several losses between two passes give a
  // single message.
  if (losses == lineLossesSeen_) return;
  lineLossesSeen_ = losses;
  station_.HostMessage("$HST:RS232 line lost (port hung up), reopening it every second");
}

void StreamDecoder::endFileAtGap() {
  Station& s = station_;
  MeasurementBuffers& b = s.buffers;
  // Without held samples there is nothing to close, and an old lastSampleTime_ would otherwise end
  // an empty file on pass after pass.
  if (!(s.measurement.acquiring || s.measurement.flushRequested) || !b.holdsSamples()) return;
  if (passTime_ - lastSampleTime_ <= kSampleGapDays) return;
  s.HostMessage("$HST:No sample for more than 2 s: the file ends at the gap");
  const int channels = s.program.channelsPerSweep;
  // Read before CompleteFile(), which restarts the sample index. With 200 channels and sampleIndex
  // 1030 the next file begins at position 30.
  const int position = channels > 0 ? b.sampleIndex % channels : 0;
  const bool acquiring = s.measurement.acquiring;
  CompleteFile();
  // The receiver goes on where it paused: the next file begins at the same
  // sweep position, so its columns stay whole sweeps.
  if (acquiring) b.StartFile(position);
}

void StreamDecoder::reportSilence(bool bytesArrived) {
  Station& s = station_;
  if (bytesArrived) {
    if (silenceReported_) s.HostMessage("$HST:Data from the receiver again");
    silenceReported_ = false;
    lastByteTime_ = passTime_;
    return;
  }
  // silenceReported_ limits this to one message per quiet spell; it is cleared by the next byte or
  // by a fresh start.
  if (!s.measurement.acquiring || silenceReported_ || passTime_ - lastByteTime_ <= kSilenceReportDays) return;
  s.HostMessage("$HST:No data from the receiver for 10 s");
  silenceReported_ = true;
}

void StreamDecoder::lineBack() {
  Station& s = station_;
  s.HostMessage("$HST:RS232 line back");
  if (!(s.measurement.acquiring || s.measurement.flushRequested)) return;
  // Samples went missing while the line was down, so what follows is out of
  // step with the sweep: nothing more is stored until the measurement starts
  // afresh, and a running measurement is stopped and restarted for that.
  if (s.buffers.holdsSamples()) CompleteFile();
  alignmentLost_ = true;
  const int state = s.measurement.MainState;
  if (state != 3 && state != 4) return;  // stopping: the next start is a fresh one anyway
  s.HostMessage("$HST:Samples lost while the line was down: file closed, measurement restarts");
  s.window.setEnabled(Widget::Timer1, true);
}

// A control byte switches the state from wherever the decoder is, while any other byte leaves it
// alone and is handled by act() in the current state.
void StreamDecoder::classify(std::uint8_t byte) {
  const bool samplesRunning = decoderState == kSampleDigitState;
  switch (byte) {
    case kPrompt: decoderState = kPromptState; break;
    case kLineStart: decoderState = kLineStartState; break;
    case kLineEnd: decoderState = kLineEndState; break;
    case kSamplesStart: decoderState = kSampleStartState; break;
    case kEndOfTransmission: decoderState = kEotState; break;
    default: return;
  }
  // A control byte ends the digits, so the reader is asked for what it still holds before act()
  // can restart it. The old state had to be saved above because the switch has overwritten it.
  if (samplesRunning) takeGroups(sampleGroups.End());
  // A prompt, samples or the end of transmission inside a text line abandon
  // it: the carriage return that follows must not process what was left.
  if (byte != kLineEnd && byte != kLineStart) lineOpen_ = false;
}

void StreamDecoder::act(std::uint8_t byte) {
  switch (decoderState) {
    case kPromptState:
      station_.loader.ackSeen = true;
      break;
    case kLineStartState:
      // The '$' itself is kept, since processLine() looks for texts such as "$CRX:" that include
      // it.
      messageText[0] = static_cast<char>(byte);
      messageLength = 1;
      lineOpen_ = true;
      decoderState = kLineTextState;
      break;
    case kLineTextState:
      messageText[messageLength] = static_cast<char>(byte);
      // The wrap keeps the index within 0 to 799, so both the next character and the terminating
      // NUL stay inside the buffer.
      messageLength = (messageLength + 1) % kMessageCapacity;
      break;
    case kLineEndState:
      messageText[messageLength] = '\0';
      if (lineOpen_) {
        lineOpen_ = false;
        // The line ends at its first NUL, as the receiver's text never holds one.
        processLine(std::string_view(messageText.data()));
      }
      // The next byte, unless it is a control byte, opens a run of samples and is itself not taken
      // as a digit.
      decoderState = kSampleStartState;
      break;
    case kSampleStartState:
      sampleGroups.Start();
      decoderState = kSampleDigitState;
      break;
    case kSampleDigitState:
      takeGroups(sampleGroups.Take(byte));
      break;
    case kEotState:
      decoderState = kPromptState;
      station_.measurement.eotSeen = true;
      station_.HostMessage("$HST:EOT (&) detected");
      break;
    default:
      break;
  }
}

void StreamDecoder::processLine(std::string_view line) {
  Station& s = station_;
  if (!s.overviewRunning) s.HostMessage(line);
  if (Contains(line, "$CRX:")) s.link.receiverResponded = true;

  constexpr std::string_view kSupply = "$CRX:U2(+12V)";
  constexpr std::string_view kSupplyValue = "$CRX:U2(+12V)=";
  // Tested ahead of the overview branch, so a supply answer that arrives during an overview is not
  // written among its lines.
  if (Contains(line, kSupply)) {
    LineScanner scan(line);
    if (scan.literal(kSupplyValue)) {
      if (const auto volts = scan.real()) supplyVoltage = *volts;
    }
  } else if (Contains(line, "$CRX:") && s.overviewRunning) {
    if (s.writeOverviewLine) s.writeOverviewLine(line);
    if (IsLastStep(ReadOverviewStep(line))) s.EndOverview();
  }

  // This chain is independent of the one above: a line may be written to the overview and still be
  // acted on here. Within the chain the first match wins.
  if (Contains(line, "Mervane")) {
    s.HostMessage("$HST:Watchdog triggered -> Reset");
    s.Parameterise();
    s.window.setEnabled(Widget::Timer1, true);
  } else if (Contains(line, "ChargePump")) {
    s.HostMessage("$HST:CD1316LV/IV detected");
    s.loader.chargePumpTuner = true;
    // Samples of this tuner are used undivided; with the default divisor of 4 a value of 1000 is
    // stored as 250.
    sampleDivisor = 1;
  } else if (Contains(line, "Frequency")) {
    s.HostMessage("$HST:Receiver connected");
    s.window.setCaption(Widget::Label5, "Receiver connected");
  } else if (Contains(line, "$CRX:V1.8")) {
    s.HostMessage("$HST:Found LO=25.43 MHz");
    s.loader.intermediateFrequency = 36.13f;
  }
}

void StreamDecoder::takeGroups(const SampleGroupBatch& groups) {
  // Groups are taken also while nothing is recorded; they are then discarded.
  for (const SampleGroup& group : groups) {
    // Checked for each group, because storing one can complete a file and clear flushRequested. If
    // acquisition has already stopped, the rest of the batch is then dropped.
    if (!(station_.measurement.acquiring || station_.measurement.flushRequested)) return;
    // An unreadable group keeps its place in the sweep with no value of its
    // own, so the samples after it stay at their channels.
    if (!group.readable) ++invalidSampleGroups;
    storeSample(group.value);
  }
}

// Places one sample by its running index, feeds the display rings and light curve, and closes the
// file when due. A sample refused by the checks at the top does not advance the index.
void StreamDecoder::storeSample(std::uint32_t value) {
  Station& s = station_;
  MeasurementBuffers& b = s.buffers;
  // While a load rewrites the program, no sample can be placed in it; the
  // loader had the samples held for the last file written first.
  if (!s.loader.programLoaded || alignmentLost_) return;
  const int channels = s.program.channelsPerSweep;
  const int sweeps = s.program.sweepsPerSecond;
  if (channels <= 0 || sweeps <= 0) return;  // no sweep geometry: nothing can be placed

  // True when the divided value no longer fits in a byte: with a divisor of 4, from 1024 upwards.
  if (value / 256 / static_cast<std::uint32_t>(sampleDivisor) >= 1 && s.measurement.MainState == 4) {
    s.window.setEnabled(Widget::Timer1, true);
  }
  // With 200 channels, index 1030 is position 30 of column 5. Both must be set before the index
  // advances, as the light curve and CompleteFile() read them.
  b.channelPosition = b.sampleIndex % channels;
  b.column = b.sampleIndex / channels;
  // The remainder wraps instead of clipping: with a divisor of 4, 1020 gives 255 and 1024 gives 0.
  const auto byte = static_cast<std::uint8_t>(value / static_cast<std::uint32_t>(sampleDivisor) % 256);
  if (static_cast<std::size_t>(b.sampleIndex) < b.spectrogram.size()) b.spectrogram[b.sampleIndex] = byte;

  DisplayRings& r = b.rings;
  // One value per sweep, undivided, from the channel chosen as test point.
  if (b.channelPosition == s.program.testpointChannel && !r.yt.empty()) {
    r.yt[r.ytWrite] = static_cast<std::int32_t>(value);
    r.ytWrite = (r.ytWrite + 1) % static_cast<int>(r.yt.size());
  }
  if (s.program.lightcurveChannelCount > 0) accumulateLightcurve(value);
  if (!r.xy.empty() && !r.xyz.empty()) {
    r.xy[r.xyWrite] = static_cast<std::int32_t>(value);
    r.xyWrite = (r.xyWrite + 1) % static_cast<int>(r.xy.size());
    r.xyz[r.xyzWrite] = byte;
    if (r.xyzPosition.size() == r.xyz.size()) r.xyzPosition[r.xyzWrite] = static_cast<std::uint16_t>(b.channelPosition);
    r.xyzWrite = (r.xyzWrite + 1) % static_cast<int>(r.xyz.size());
  }
  // channels * sweeps samples make one second: with 200 channels and 4 sweeps this holds at
  // indices 0, 800, 1600 and so on.
  if (b.sampleIndex % (channels * sweeps) == 0) refreshPlots();
  // The first sample of a file need not have index 0, as a file begun after a gap starts at the
  // old sweep position.
  if (b.sampleIndex == b.fileFirstSample) b.fileStartTime = s.clockSnapshot.dateTime();
  ++b.sampleIndex;
  lastSampleTime_ = passTime_;

  // A file is complete at its configured length, or when the buffer sized at
  // the last load is full (the file time may have grown since).
  const long long fileSize = static_cast<long long>(channels) * sweeps * s.config.filetime;
  const long long capacity = static_cast<long long>(b.spectrogram.size());
  if (b.sampleIndex >= std::min(fileSize, capacity) || s.measurement.flushRequested) CompleteFile();
  showColumnLine();
}

void StreamDecoder::accumulateLightcurve(std::uint32_t value) {
  Station& s = station_;
  LightcurveAccumulator& acc = s.buffers.lightcurve;
  const auto& records = s.program.lightcurveChannels;
  for (std::size_t k = 0; k < records.size(); ++k) {
    // Finds the record for the current sweep position. The first match ends the search, so a
    // sample is added at most once, and a record whose mark is 0 or less adds nothing.
    if (records[k].sweepPosition != s.buffers.channelPosition) continue;
    if (records[k].mark > 0) acc.Add(k, static_cast<float>(value));
    break;
  }
  // The first record's mark doubles as the count at which a row is due. The caller has checked
  // that there are light-curve channels.
  if (acc.count >= records[0].mark) {
    if (s.writeLightcurveRow) s.writeLightcurveRow();
    acc.Clear();
  }
}

// Alternates between two groups of plots to spread the drawing. Called once per second of samples,
// it redraws a visible plot every two seconds. The phase advances even when the windows are
// hidden.
void StreamDecoder::refreshPlots() {
  StationWindow& w = station_.window;
  if (refreshPhase == 0) {
    if (w.isPlotVisible(Plot::Lightcurve)) w.redrawPlot(Plot::Lightcurve);
    if (w.isPlotVisible(Plot::Spectrum)) w.redrawPlot(Plot::Spectrum);
    refreshPhase = 1;
  } else {
    if (w.isPlotVisible(Plot::Spectrogram)) w.redrawPlot(Plot::Spectrogram);
    refreshPhase = 0;
  }
}

void StreamDecoder::CompleteFile() {
  Station& s = station_;
  MeasurementBuffers& b = s.buffers;
  const int channels = s.program.channelsPerSweep;
  // column belongs to the last stored sample, so a partly filled sweep counts as a whole column.
  // With 200 channels and 1030 samples from index 0, the last column is 5 and the file has 6
  // columns, 1200 bytes.
  const int columns = b.column + 1;
  const bool held = channels > 0 && b.holdsSamples() &&
                    static_cast<std::size_t>(columns) * static_cast<std::size_t>(channels) <= b.spectrogram.size();
  if (s.config.fitsenable == 1 && !held) {
    // With a file time of 0 every sample ends a file: said once, not per sample.
    if (!unwritableFileReported_) {
      s.HostMessage("$HST:FITS file not written: the spectrogram buffer holds no file of this size");
      unwritableFileReported_ = true;
    }
  } else if (s.config.fitsenable == 1) {
    unwritableFileReported_ = false;
    // Asked before saving, but reported only after a successful save, when the file name is known.
    const bool dataFolderMissing = s.DataFolderMissing();
    FitsInput input;
    // A view into the live buffer, not a copy, so the buffers may be restarted only after
    // SaveFitsFile() has returned.
    input.spectrogram = std::span<std::uint8_t>(b.spectrogram.data(), static_cast<std::size_t>(columns) * channels);
    input.channels = channels;
    input.columns = columns;
    input.firstStoredSample = b.fileFirstSample;
    input.storedSamples = b.sampleIndex;
    input.sweepsPerSecond = s.program.sweepsPerSecond;
    input.start = CalendarFromDateTime(b.fileStartTime);
    input.channelFrequency = s.program.channelFrequency.data();
    input.calibration = &s.calibration;
    input.mmode = s.config.mmode;
    input.focusCode = s.config.focuscode;
    input.datapath = s.config.datapath.view();
    input.instrument = s.config.instrument.view();
    input.origin = s.config.origin.view();
    input.frqfile = s.config.frqfile.view();
    input.latitudeCode = s.config.latitudeCode;
    input.latitude = s.config.latitude;
    input.longitudeCode = s.config.longitudeCode;
    input.longitude = s.config.longitude;
    input.height = s.config.height;
    input.agclevel = s.config.agclevel;
    const FitsReport report = s.fits.SaveFitsFile(input);
    s.window.setCaption(Widget::InfoLabel11, report.label11);
    s.window.setCaption(Widget::InfoLabel15, report.label15);
    s.HostMessage(report.hostMessage);
    if (report.status == 0) s.FileComplete(report.fileName);
    if (report.status == 0 && s.config.quicklook == 1) s.quicklook.fitsFileWritten(report.fileName);
    if (dataFolderMissing && report.status == 0) {
      s.HostMessage(
          FormatText("$HST:Datafile path missing: %s written to the working folder", report.fileName.c_str()));
    }
  }
  // Reached on all paths, also with FITS files disabled or a failed save: the held samples are
  // given up and the next file starts at sample 0.
  b.StartFile();
  s.measurement.flushRequested = false;
}

void StreamDecoder::showColumnLine() {
  Station& s = station_;
  const MeasurementBuffers& b = s.buffers;
  const int channels = s.program.channelsPerSweep;
  // The index has already advanced, hence the minus one. With 200 channels the caption changes at
  // indices 1, 1001, 2001. Right after CompleteFile() the index is 0, and -1 % 1000 is -1, so
  // nothing is shown.
  if ((b.sampleIndex - 1) % (channels * 5) != 0) return;
  const unsigned filetime = s.config.filetime;
  const int columnsPerFile = b.columnsPerFile;
  if (columnsPerFile <= 0) {
    s.window.setCaption(Widget::InfoLabel10, FormatText("Column %u (no columns per file with %usec filetime)",
                                                    unsigned(b.column), filetime));
    return;
  }
  s.window.setCaption(Widget::InfoLabel10, FormatText("Column %u of %u columns (=%5.1f%% of %usec filetime)",
                                                  unsigned(b.column), unsigned(columnsPerFile),
                                                  b.column * 100.0f / columnsPerFile, filetime));
}

void StreamDecoder::showLoad(int fill) {
  // Counts only passes that found bytes, and lets through the first and then every eighth.
  if (loadPassCounter++ % 8 != 0) return;
  Station& s = station_;
  // 4000 pending bytes count as 100 percent, so 400 give 10.
  const float load = static_cast<float>(fill) * 0.00025f * 100.0f;
  if (!s.loader.programLoaded) return;
  // A running average in which the new value weighs one eleventh: 20 followed by a load of 42
  // gives 22. It goes on during an overview, though the caption and progress bar are then left
  // alone.
  loadPercent = (10.0f * loadPercent + load) / 11.0f;
  if (s.overviewRunning) return;
  s.window.setCaption(Widget::Percent, FormatText("Load =%4.0f%%", loadPercent));
  s.window.setProgress(static_cast<int>(loadPercent));
}

void StreamDecoder::reportInvalidGroups() {
  // The reader's counter is never reset here, so the new realignments are the difference from the
  // count at the last report.
  const std::uint32_t realignments = sampleGroups.realignments() - realignmentsReported;
  if (invalidSampleGroups == 0 && realignments == 0) return;
  const double now = passTime_;
  // Returning here keeps both counts, so what happens within the minute is added to the next
  // message. The first report has no predecessor and goes out at once.
  if (lastInvalidReport_ && now - *lastInvalidReport_ < kInvalidReportIntervalDays) return;
  station_.HostMessage(FormatText("$HST:%u sample groups unreadable, stored as 0; grouping realigned %u times",
                                  invalidSampleGroups, realignments));
  invalidSampleGroups = 0;
  realignmentsReported = sampleGroups.realignments();
  lastInvalidReport_ = now;
}
