#include "acquisition/stream_decoder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/format_text.h"
#include "config/line_scanner.h"

namespace {

constexpr std::uint8_t kPrompt = ']';
constexpr std::uint8_t kLineStart = '$';
constexpr std::uint8_t kLineEnd = '\r';
constexpr std::uint8_t kSamplesStart = 0x02;
constexpr std::uint8_t kEndOfTransmission = '&';


bool Contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

void StreamDecoder::DecodeReceiveRing(double passTime, const LinkFacts& link) {
  passTime_ = passTime;
  sweepThisPass_ = false;
  followMeasurement();
  reportLineLosses(link.lineLosses);
  endFileAtGap();
  const int fill = ring_.pending();
  const auto consume = [this](std::uint8_t byte) {
    classify(byte);
    act(byte);
  };
  if (link.lineReturn) {
    ring_.drainUntil(*link.lineReturn, consume);  // what arrived before the line was lost
    lineBack();
  }
  reportSilence(fill > 0);
  if (fill == 0) return;
  ring_.drain(consume);
  endQuietSpellAtWholeSweep();
  reportInvalidGroups();
  showLoad(fill);
}

void StreamDecoder::followMeasurement() {
  const bool acquiring = measurement_.isAcquiring();
  if (acquiring && !wasAcquiring_) {
    // A fresh start: the receiver begins its sweeps anew, and the first row
    // holds only samples of this measurement.
    groupsInSweep_ = 0;
    buffers_.lightcurve.Clear();
    // A quiet spell goes on across the restart it asked for, until the
    // receiver sends a whole sweep again. A start the receiver may have slept
    // through is out of step: nothing is stored until the receiver talks
    // again and the measurement starts afresh once more.
    if (!silenceReported_) lastSweepTime_ = passTime_;
    restartedInSilence_ = silenceReported_ && !talkedInSpell_;
    alignmentLost_ = restartedInSilence_;
  }
  wasAcquiring_ = acquiring;
}

void StreamDecoder::reportLineLosses(std::uint32_t losses) {
  if (losses == lineLossesSeen_) return;
  lineLossesSeen_ = losses;
  log_.HostMessage(LogLevel::kError, "$HST:RS232 line lost (port hung up), reopening it every second");
}

void StreamDecoder::endFileAtGap() {
  MeasurementBuffers& b = buffers_;
  if (!measurement_.storesSamples() || !b.holdsSamples()) return;
  if (passTime_ - lastSampleTime_ <= kSampleGapDays) return;
  log_.HostMessage(LogLevel::kWarning, "$HST:No sample for more than 2 s: the file ends at the gap");
  endFileInStep();
}

void StreamDecoder::EndFileAtClockStep() {
  if (measurement_.storesSamples() && buffers_.holdsSamples()) endFileInStep();
}

void StreamDecoder::endFileInStep() {
  MeasurementBuffers& b = buffers_;
  const int channels = sweep_.channelsPerSweep;
  const int position = channels > 0 ? b.sampleIndex % channels : 0;
  const bool acquiring = measurement_.isAcquiring();
  completeFile();
  // The receiver goes on where it paused: the next file begins at the same
  // sweep position, so its columns stay whole sweeps.
  if (acquiring) b.StartFile(position);
}

void StreamDecoder::reportSilence(bool bytesArrived) {
  if (bytesArrived) {
    // The receiver may have gone on with the sweep it was in, unaware of the
    // restart made meanwhile.
    if (silenceReported_ && std::exchange(restartedInSilence_, false)) {
      talkedInSpell_ = true;
      restartSampleStream(LogLevel::kWarning,
                          "$HST:Samples after the silence may be out of step: file closed, measurement restarts");
    }
    return;
  }
  if (!measurement_.isAcquiring() || silenceReported_ || passTime_ - lastSweepTime_ <= kSilenceReportDays) return;
  log_.HostMessage(LogLevel::kWarning, "$HST:No whole sweep from the receiver for 10 s");
  silenceReported_ = true;
  talkedInSpell_ = false;
  if (!holdSamplesUntilRestart()) return;
  log_.HostMessage(LogLevel::kWarning,
                   "$HST:Receiver silent: file closed, parameters sent again, measurement restarts");
  events_.receiverSilent();
}

void StreamDecoder::countSweep(std::size_t groups) {
  const int channels = sweep_.channelsPerSweep;
  if (channels <= 0 || groups == 0) return;
  // A sweep's worth counts only when it comes within the report time (the
  // receiver sweeps within a second): older groups are a trickle, forgotten.
  if (groupsInSweep_ == 0 || passTime_ - sweepBegan_ > kSilenceReportDays) {
    groupsInSweep_ = 0;
    sweepBegan_ = passTime_;
  }
  groupsInSweep_ += static_cast<std::int64_t>(groups);
  if (groupsInSweep_ < channels) return;
  groupsInSweep_ %= channels;
  sweepBegan_ = passTime_;
  lastSweepTime_ = passTime_;
  sweepThisPass_ = true;
}

void StreamDecoder::endQuietSpellAtWholeSweep() {
  if (!sweepThisPass_) {
    // A trickle that sends no whole sweep is silence as well.
    if (!silenceReported_) reportSilence(false);
    return;
  }
  if (!silenceReported_) return;
  silenceReported_ = false;
  log_.HostMessage(LogLevel::kInfo, "$HST:Whole sweeps from the receiver again");
}

void StreamDecoder::lineBack() {
  log_.HostMessage(LogLevel::kInfo, "$HST:RS232 line back");
  restartSampleStream(LogLevel::kError,
                      "$HST:Samples lost while the line was down: file closed, measurement restarts");
}

void StreamDecoder::RestartAfterStall() {
  restartSampleStream(LogLevel::kWarning,
                      "$HST:Samples of the stall carry no true time: file closed, measurement restarts");
}

void StreamDecoder::restartSampleStream(LogLevel level, std::string_view why) {
  if (!holdSamplesUntilRestart()) return;
  log_.HostMessage(level, why);
  events_.restartNeeded();
}

bool StreamDecoder::holdSamplesUntilRestart() {
  if (!measurement_.storesSamples()) return false;
  // What follows is out of step with the sweep or with time: nothing more is
  // stored until the measurement starts afresh, and a running measurement is
  // stopped and restarted for that.
  if (buffers_.holdsSamples()) completeFile();
  alignmentLost_ = true;
  const MeasurementState state = measurement_.state();
  // Stopping: the next start is a fresh one anyway.
  return state == MeasurementState::NewFile || state == MeasurementState::Measuring;
}

void StreamDecoder::classify(std::uint8_t byte) {
  const bool samplesRunning = state_ == State::SampleDigits;
  switch (byte) {
    case kPrompt: state_ = State::Prompt; break;
    case kLineStart: state_ = State::LineStart; break;
    case kLineEnd: state_ = State::LineEnd; break;
    case kSamplesStart: state_ = State::SampleStart; break;
    case kEndOfTransmission: state_ = State::EndOfTransmission; break;
    default: return;
  }
  if (samplesRunning) takeGroups(sampleGroups_.End());
  // A prompt, samples or the end of transmission inside a text line abandon
  // it: the carriage return that follows must not process what was left.
  if (byte != kLineEnd && byte != kLineStart) lineOpen_ = false;
}

void StreamDecoder::act(std::uint8_t byte) {
  switch (state_) {
    case State::Prompt:
      events_.promptReceived();
      break;
    case State::LineStart:
      messageText_[0] = static_cast<char>(byte);
      messageLength_ = 1;
      lineOpen_ = true;
      state_ = State::LineText;
      break;
    case State::LineText:
      messageText_[messageLength_] = static_cast<char>(byte);
      messageLength_ = (messageLength_ + 1) % kMessageCapacity;
      break;
    case State::LineEnd:
      messageText_[messageLength_] = '\0';
      if (lineOpen_) {
        lineOpen_ = false;
        // The line ends at its first NUL, as the receiver's text never holds one.
        processLine(std::string_view(messageText_.data()));
      }
      state_ = State::SampleStart;
      break;
    case State::SampleStart:
      sampleGroups_.Start();
      state_ = State::SampleDigits;
      break;
    case State::SampleDigits:
      takeGroups(sampleGroups_.Take(byte));
      break;
    case State::EndOfTransmission:
      state_ = State::Prompt;
      events_.endOfTransmission();
      break;
  }
}

void StreamDecoder::processLine(std::string_view line) {
  events_.lineReceived(line);

  constexpr std::string_view kSupply = "$CRX:U2(+12V)";
  constexpr std::string_view kSupplyValue = "$CRX:U2(+12V)=";
  if (Contains(line, kSupply)) {
    LineScanner scan(line);
    if (scan.literal(kSupplyValue)) {
      if (const auto volts = scan.real()) supplyVoltage_ = *volts;
    }
  } else if (Contains(line, "$CRX:")) {
    events_.overviewLine(line, ReadOverviewStep(line));
  }

  if (Contains(line, "Mervane")) {
    events_.receiverReset();
  } else if (Contains(line, "ChargePump")) {
    sampleDivisor_ = 1;
    events_.receiverFact(ReceiverFact::ChargePumpTuner);
  } else if (Contains(line, "Frequency")) {
    events_.receiverFact(ReceiverFact::Connected);
  } else if (Contains(line, "$CRX:V1.8")) {
    events_.receiverFact(ReceiverFact::OldFirmware);
  }
}

void StreamDecoder::takeGroups(const SampleGroupBatch& groups) {
  countSweep(groups.size());
  // Groups are taken also while nothing is recorded; they are then discarded.
  for (const SampleGroup& group : groups) {
    if (!measurement_.storesSamples()) return;
    // An unreadable group keeps its place in the sweep with no value of its
    // own, so the samples after it stay at their channels.
    if (!group.readable) {
      ++invalidSampleGroups_;
      ++unreadableGroupsTotal_;
    }
    storeSample(group.value);
  }
}

void StreamDecoder::storeSample(std::uint32_t value) {
  MeasurementBuffers& b = buffers_;
  // While a load rewrites the program, no sample can be placed in it; the
  // loader had the samples held for the last file written first.
  if (!events_.programLoaded() || alignmentLost_) return;
  const int channels = sweep_.channelsPerSweep;
  const int sweeps = sweep_.sweepsPerSecond;
  if (channels <= 0 || sweeps <= 0) return;  // no sweep geometry: nothing can be placed

  const auto divisor = static_cast<std::uint32_t>(sampleDivisor_);
  if (value / 256 / divisor >= 1 && measurement_.state() == MeasurementState::Measuring) events_.restartNeeded();

  b.channelPosition = b.sampleIndex % channels;
  b.column = b.sampleIndex / channels;
  const auto byte = static_cast<std::uint8_t>(value / static_cast<std::uint32_t>(sampleDivisor_) % 256);
  if (static_cast<std::size_t>(b.sampleIndex) < b.spectrogram.size()) b.spectrogram[b.sampleIndex] = byte;

  live_.StoreSample(static_cast<std::int32_t>(value), byte, b.channelPosition,
                    b.channelPosition == operating_.testpointChannel());
  if (sweep_.lightcurveChannelCount > 0) accumulateLightcurve(value);
  if (b.sampleIndex % (channels * sweeps) == 0) events_.sweepsComplete();
  if (b.sampleIndex == b.fileFirstSample) b.fileStartTime = passTime_;
  ++b.sampleIndex;
  lastSampleTime_ = passTime_;
  if (b.channelPosition == channels - 1) events_.sweepStored();

  // A file is complete at its configured length, or when the buffer sized at
  // the last load is full (the file time may have grown since).
  const long long fileSize = static_cast<long long>(channels) * sweeps * settings_.settings().filetime;
  const long long capacity = static_cast<long long>(b.spectrogram.size());
  if (b.sampleIndex >= std::min(fileSize, capacity) || measurement_.isFlushRequested()) completeFile();
  if ((b.sampleIndex - 1) % (channels * 5) == 0) events_.fileProgress();
}

void StreamDecoder::accumulateLightcurve(std::uint32_t value) {
  LightcurveAccumulator& acc = buffers_.lightcurve;
  const auto& records = sweep_.lightcurveChannels;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].sweepPosition != buffers_.channelPosition) continue;
    if (records[k].mark > 0) acc.Add(k, static_cast<float>(value));
    break;
  }
  // A row closes with the last sample of a sweep, so every value of it is
  // taken from the same sweeps, and the row's time is that of its last sweep.
  const bool sweepEnds = buffers_.channelPosition == sweep_.channelsPerSweep - 1;
  if (sweepEnds && acc.count >= records[0].mark) {
    events_.lightcurveRowDue();
    acc.Clear();
  }
}

void StreamDecoder::showLoad(int fill) {
  if (loadPassCounter_++ % 8 != 0) return;
  const float load = static_cast<float>(fill) * 0.00025f * 100.0f;
  if (!events_.programLoaded()) return;
  loadPercent_ = (10.0f * loadPercent_ + load) / 11.0f;
  events_.loadMeasured(loadPercent_);
}

void StreamDecoder::reportInvalidGroups() {
  const std::uint32_t realignments = sampleGroups_.realignments() - realignmentsReported_;
  if (invalidSampleGroups_ == 0 && realignments == 0) return;
  const double now = passTime_;
  if (lastInvalidReport_ && now - *lastInvalidReport_ < kInvalidReportIntervalDays) return;
  log_.HostMessage(LogLevel::kWarning,
                   FormatText("$HST:%u sample groups unreadable, stored as 0; grouping realigned %u times",
                              invalidSampleGroups_, realignments));
  invalidSampleGroups_ = 0;
  realignmentsReported_ = sampleGroups_.realignments();
  lastInvalidReport_ = now;
}
