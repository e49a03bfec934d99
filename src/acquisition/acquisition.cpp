/*
 * Binds the serial link, program loader, spectral overview, state machine and decoder into one
 * unit and turns what they report into sink hand-overs, host messages and station events. In a
 * measurement phase the state machine steps, the decoder empties the receive ring into buffers_
 * and live_, and its findings come back through the private callbacks below. Those callbacks close
 * files, pass on sweeps and light-curve rows, or start the restart timer, whose ticks walk
 * RestartStep through stop, warning and start. A program load brackets all this: held samples are
 * settled under the old program before the new one replaces it.
 */
#include "acquisition/acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/format_text.h"
#include "acquisition/lightcurve_rows.h"

namespace {

bool Contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

}  // namespace

// The parts are built from services_, not from the moved-from parameter, so services_ has to stay
// declared ahead of them. Members are initialised in the order of their declaration, whatever
// order this list has.
Acquisition::Acquisition(AcquisitionServices services, AcquisitionEvents& events, ProgramLoaderEvents& loaderEvents)
    : services_(std::move(services)),
      events_(events),
      link_(services_.sleep, services_.steadyNow),
      loader_(services_.settings, services_.operating, link_, services_.log, services_.queue, *this, loaderEvents,
              services_.showBox, services_.sleep),
      overview_({link_, services_.clock,
                 [&log = services_.log](LogLevel level, std::string_view text) { log.HostMessage(level, text); },
                 services_.sinks},
                *this),
      measurement_(link_, services_.log, services_.operating, program_, *this),
      decoder_(link_.receiveRing, program_, buffers_, live_, measurement_, services_.settings, services_.operating,
               services_.log, *this) {}

void Acquisition::ReleaseBuffers() {
  live_.Release();
  buffers_.ReleaseSpectrogram();
}

void Acquisition::StopLinkThread() {
  link_.terminate();
  link_.waitFor();
}

std::size_t Acquisition::ReceiveBytes(std::span<const std::uint8_t> bytes) {
  return link_.receiveRing.write(bytes.data(), bytes.size());
}

// gainSent_ begins at 100, so a first call with 100 sends nothing, a call with 120 sends one
// command, and a second 120 sends none.
void Acquisition::ApplyGain(std::uint32_t agclevel) {
  if (agclevel == gainSent_) return;
  link_.Send(GainCommand(agclevel));
  gainSent_ = agclevel;
}

// The leading :: reaches the free function; without it the name would find this member, which
// takes no arguments.
void Acquisition::Parameterise() {
  ::Parameterise(link_, SweepParameters{settings().agclevel, program_.channelsPerSweep, program_.sweepsPerSecond,
                                       settings().clocksource});
}

void Acquisition::StepMeasurementPhase() {
  measurement_.Step();
  DecodeReceiveRing();
}

void Acquisition::DecodeReceiveRing() {
  decoder_.DecodeReceiveRing(services_.clock.dateTime(), LinkFacts{lineLosses(), link_.TakeLineReturn()});
}

void Acquisition::WatchReceiverLine() {
  overview_.WatchSilence();
  receiverLines_.Tick(services_.clock.monotonic, services_.log);
  // Asked before the quiet spell, because a vanished device also silences the line: when both
  // limits fall due in one pass, the device is named first.
  watchDeviceAbsence();
  watchQuietSpell();
}

// Measured with the steady clock the link was given, not with the cycle's snapshot. Nothing here
// records that the loss was told, so the event comes again on each later pass while the device
// stays away.
void Acquisition::watchDeviceAbsence() {
  const std::optional<std::chrono::steady_clock::time_point> awaySince = link_.deviceAwaySince();
  if (!awaySince || services_.steadyNow() - *awaySince < kDeviceAwayLimit) return;
  // Zero stands for no error from a reopening so far; strerror(0) would put a success text into
  // the message.
  const int error = link_.reopenError();
  events_.receiverGone(ReceiverLoss::DeviceAway,
                       FormatText("device %s gone for %lld s (%s): the station ends", link_.devicePath().c_str(),
                                  static_cast<long long>(kDeviceAwayLimit.count()),
                                  error != 0 ? std::strerror(error) : "not reopened yet"));
}

void Acquisition::watchQuietSpell() {
  if (!decoder_.isInQuietSpell()) {
    // A spell that ended must not lend its start to the next one, or two short silences would add
    // up to the limit.
    quietSince_.reset();
    return;
  }
  const std::chrono::milliseconds now = services_.clock.monotonic;
  // The decoder tells of the spell one report time after its last whole sweep.
  if (!quietSince_) quietSince_ = now - StreamDecoder::kSilenceReport;
  // Because the start was set back by the report time, the 120 s run from about the last whole
  // sweep, not from the first pass that saw the spell.
  if (now - *quietSince_ < kQuietLimit) return;
  events_.receiverGone(ReceiverLoss::EndlessQuiet,
                       FormatText("no whole sweep from the receiver for %lld s: the station ends",
                                  static_cast<long long>(kQuietLimit.count())));
}

// A missing device outranks a quiet spell, since it explains the silence. The casts cut fractions
// off: 12.9 s reads as 12 s.
std::optional<std::string> Acquisition::receiverTrouble() const {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  if (const auto awaySince = link_.deviceAwaySince()) {
    const seconds away = duration_cast<seconds>(services_.steadyNow() - *awaySince);
    return FormatText("Receiver lost: device gone for %lld s", static_cast<long long>(away.count()));
  }
  if (!decoder_.isInQuietSpell()) return std::nullopt;
  // Until the first measurement phase after the report times the spell.
  const seconds quiet = quietSince_ ? duration_cast<seconds>(services_.clock.monotonic - *quietSince_)
                                    : duration_cast<seconds>(StreamDecoder::kSilenceReport);
  return FormatText("Receiver silent for %lld s", static_cast<long long>(quiet.count()));
}

// Each tick does one step and leaves the next in restart_. Starting the timer again does not set
// restart_ back, so a loss reported between two ticks continues the sequence under way.
void Acquisition::RestartStep() {
  switch (restart_) {
    case Restart::Stop:
      measurement_.RequestStop();
      say(LogLevel::kWarning, "$HST:Auto stop due to data loss.");
      restart_ = Restart::Warn;
      break;
    case Restart::Warn:
      say(LogLevel::kError, "$HST:Check RS232-connection!");
      restart_ = Restart::Start;
      break;
    case Restart::Start:
      say(LogLevel::kInfo, "$HST:Attempting Auto-Start");
      measurement_.RequestStart();
      // The sequence is done. With the timer stopped, restartNeeded counts the next loss as a new
      // restart.
      services_.timers.stop(TimerId::AutoRestart);
      live_.Clear();
      buffers_.StartFile();
      // The loss may have left these in the middle of a sweep; the restarted measurement has to
      // begin at the first channel of the first column.
      buffers_.channelPosition = 0;
      buffers_.column = 0;
      restart_ = Restart::Stop;
      break;
  }
}

void Acquisition::WatchFirstAnswer() {
  const int tick = firstAnswerTicks_++;
  events_.awaitingFirstAnswer(tick);
  // tick holds the value before the increment, so calls 1 to 6 see 0 to 5 and only wait; the
  // seventh sees 6 and gives up.
  if (tick >= kFirstAnswerTicks && !receiverAnswered()) {
    // Both timers stop before the port closes, so that no restart is attempted on a closed port
    // and no further tick gives the receiver up again.
    services_.timers.stop(TimerId::AutoRestart);
    services_.timers.stop(TimerId::ReceiverWatchdog);
    link_.ClosePort();
    events_.receiverGone(ReceiverLoss::NoFirstAnswer, {});
  }
  if (receiverAnswered()) services_.timers.stop(TimerId::ReceiverWatchdog);
}

void Acquisition::RequestProgram(std::string_view name) {
  services_.operating.setProgram({name, {}});  // a time-table program is in the working folder
  loader_.RequestProgramLoad();
}

void Acquisition::FirstProgramLoad() {
  loader_.InitLoader();
  loader_.RequestProgramLoad();
  // Waits at most 400 times 5 ms, 2 s in all, then returns even if the request still stands, so
  // start-up cannot hang here. The loader's thread has to be running already, or the whole wait is
  // spent.
  for (int i = 0; i < kRequestTakenPolls && loader_.isRequestPending(); ++i) {
    services_.sleep(std::chrono::milliseconds(5));
  }
}

void Acquisition::loadStarting() {
  // Has to come while program_ and calibration_ still describe the samples: heldFile takes channel
  // count, frequencies and calibration from them, and PutInForce replaces both.
  SettleHeldSamples();
  SuspendProgram();
  events_.programChanged(ProgramChange::Withdrawn);
}

void Acquisition::programLoaded(const LoadedProgram& loaded) {
  PutInForce(loaded);
  events_.programChanged(ProgramChange::Loaded);
}

// A failed load never reached PutInForce, so program_, calibration_ and the buffer sizes are still
// the former ones and only the flag has to return.
void Acquisition::programKept() {
  programInForce_ = true;
  events_.programChanged(ProgramChange::Kept);
}

void Acquisition::PutInForce(const LoadedProgram& loaded) {
  program_ = loaded.program;
  calibration_ = loaded.calibration;
  // The new program's light-curve rows start afresh: sums of the channels
  // of the program before would otherwise fill its first row.
  live_.Clear();
  buffers_.lightcurve.Clear();
  buffers_.columnsPerFile = loaded.columnsPerFile;
  buffers_.AllocateSpectrogram(loaded.spectrogramBytes);
  programInForce_ = true;
}

void Acquisition::SettleHeldSamples() {
  if (measurement_.storesSamples() && buffers_.holdsSamples()) writeHeldFile();
}

bool Acquisition::isReceiverInContact() const {
  return link_.portOpen() && receiverAnswered() && !decoder_.isInQuietSpell();
}

void Acquisition::fileStarted() {
  buffers_.StartFile();
  events_.controlsReleased();
  // sweepStored reckons the start of each sweep in this file from this time.
  buffers_.fileStartTime = services_.clock.dateTime();
}

void Acquisition::lineReceived(std::string_view line) {
  // The overview's steps are its files' rows, not host-log lines.
  if (!overview_.isRunning()) sayForReceiver(line);
  // Looked for during an overview too. This flag ends the first-answer watch and counts towards
  // isReceiverInContact.
  if (Contains(line, "$CRX:")) link_.receiverResponded = true;
}

void Acquisition::sayForReceiver(std::string_view text) {
  receiverLines_.Say(text, services_.clock.monotonic, services_.log);
}

void Acquisition::receiverReset() {
  ++counts_.receiverResets;
  say(LogLevel::kWarning, "$HST:Watchdog triggered -> Reset");
  // The reset ended the receiver's sweep: an overview ends with what it has,
  // and the measurement stays as it was before the overview.
  if (overview_.EndByReset()) return;
  Parameterise();
  // Started directly and not through restartNeeded, so that a reset is not counted as a data loss
  // as well.
  services_.timers.start(TimerId::AutoRestart);
}

// tuner_ serves the station's queries; the loader has no access to it and is told each fact
// separately.
void Acquisition::receiverFact(ReceiverFact fact) {
  switch (fact) {
    case ReceiverFact::ChargePumpTuner:
      say(LogLevel::kInfo, "$HST:CD1316LV/IV detected");
      tuner_.chargePump = true;
      loader_.SetChargePumpTuner(true);
      break;
    case ReceiverFact::Connected:
      say(LogLevel::kInfo, "$HST:Receiver connected");
      events_.receiverStateText("Receiver connected");
      break;
    case ReceiverFact::OldFirmware:
      say(LogLevel::kInfo, "$HST:Found LO=25.43 MHz");
      tuner_.intermediateFrequency = 36.13f;
      loader_.SetIntermediateFrequency(tuner_.intermediateFrequency);
      break;
  }
}

void Acquisition::sweepsComplete() {
  // A negative rate cast to unsigned would add an enormous number to the count, hence the floor of
  // 0.
  counts_.sweeps += static_cast<std::uint64_t>(std::max(0, program_.sweepsPerSecond));
  events_.secondOfSweeps(live_.SecondOfSweeps());
}

// With 200 channels and a file begun at sample 250, the sweep ending at 400 is dropped, as it
// began at 200; the one ending at 600 passes. Testing end < channels first keeps the unsigned
// subtraction from wrapping round.
void Acquisition::sweepStored() {
  const auto channels = static_cast<std::size_t>(program_.channelsPerSweep);
  const auto end = static_cast<std::size_t>(buffers_.sampleIndex);  // after the sweep's last sample
  // A file begun mid-sweep holds no whole first sweep; a full buffer holds no more.
  if (end < channels || end - channels < static_cast<std::size_t>(buffers_.fileFirstSample) ||
      end > buffers_.spectrogram.size()) {
    return;
  }
  // With 200 channels and end at 1000, the sweep began at sample 800, which is column 4; at 4
  // sweeps per second it started 1000 ms after the file.
  const std::size_t column = (end - channels) / channels;
  const std::int64_t start = EpochMillisecondsFromDateTime(buffers_.fileStartTime) +
                             std::llround(static_cast<double>(column) * 1000.0 / std::max(1, program_.sweepsPerSecond));
  toSinks(&MeasurementSink::sweepComplete,
          std::span<const std::uint8_t>(buffers_.spectrogram).subspan(end - channels, channels), start);
}

void Acquisition::fileProgress() {
  const unsigned column = static_cast<unsigned>(buffers_.column);
  const std::int32_t columns = buffers_.columnsPerFile;
  const unsigned filetime = settings().filetime;
  // The first form avoids dividing by zero columns. Otherwise column 450 of 900 reads 50.0%.
  columnLine_ = columns <= 0
                    ? FormatText("Column %u (no columns per file with %usec filetime)", column, filetime)
                    : FormatText("Column %u of %u columns (=%5.1f%% of %usec filetime)", column, unsigned(columns),
                                 buffers_.column * 100.0f / columns, filetime);
}

void Acquisition::lightcurveRowDue() {
  // The decoder clears the sums after this, whether the row is written or not.
  const std::optional<LightcurveRowDue> row =
      ClosedLightcurveRow(buffers_.lightcurve, program_, calibration_, decoder_.sampleDivisor(),
                          services_.operating.mode(), services_.clock.decimalHours);
  if (row) toSinks(&MeasurementSink::lightcurveRowClosed, *row);
}

void Acquisition::loadMeasured(float percent) {
  if (overview_.isRunning()) return;  // the display shows the overview's yield
  // The number is cut and the text is rounded: a load of 57.6 gives 57 beside "58%".
  events_.progress(static_cast<int>(percent), FormatText("Load =%4.0f%%", percent));
}

void Acquisition::overviewYield(unsigned percent) {
  events_.progress(static_cast<int>(percent), FormatText("Yield =%4u%%", percent));
}

void Acquisition::overviewEnded() {
  // The overview set the receiver's clock source and sweep for itself: the
  // next measurement needs the program's again, as after a program load.
  say(LogLevel::kInfo, "$HST:Parametrisation RCU");
  Parameterise();
  events_.controlsReleased();
}

void Acquisition::endOfTransmission() {
  measurement_.EndOfTransmission();
  sayForReceiver("$HST:EOT (&) detected");
}

// Fifty calls while the timer runs add nothing to the count; only a call that finds it stopped
// does.
void Acquisition::restartNeeded() {
  // Said for every sample that shows the loss; one restart follows them all.
  if (!services_.timers.isRunning(TimerId::AutoRestart)) ++counts_.dataLossRestarts;
  services_.timers.start(TimerId::AutoRestart);
}

void Acquisition::receiverSilent() {
  // As after a reset: the receiver may have lost its settings.
  Parameterise();
  restartNeeded();
}

void Acquisition::writeHeldFile() {
  // The file's spans point into the live buffers, so the hand-over comes before StartFile lets new
  // samples in. When heldFile has nothing to give, the sinks receive an empty value and the next
  // file begins all the same.
  toSinks(&MeasurementSink::fileComplete, heldFile());
  buffers_.StartFile();
  measurement_.FileWritten();
}

std::optional<FileSamples> Acquisition::heldFile() {
  const int channels = program_.channelsPerSweep;
  // column counts from 0 and the column being filled belongs to the file, so column 899 makes 900
  // columns; with 200 channels the buffer must then hold 180000 samples.
  const int columns = buffers_.column + 1;
  const bool held =
      channels > 0 && buffers_.holdsSamples() &&
      static_cast<std::size_t>(columns) * static_cast<std::size_t>(channels) <= buffers_.spectrogram.size();
  if (!held) return std::nullopt;
  const OperatingState& operating = services_.operating;
  FileSamples file;
  file.spectrogram = std::span(buffers_.spectrogram.data(), static_cast<std::size_t>(columns) * channels);
  file.channels = channels;
  file.columns = columns;
  file.firstStoredSample = buffers_.fileFirstSample;
  file.storedSamples = buffers_.sampleIndex;
  file.sweepsPerSecond = program_.sweepsPerSecond;
  file.start = buffers_.fileStartTime;
  // first() must not ask for more than the table holds, so the channel count is capped at the
  // table's size.
  file.channelFrequency = std::span(program_.channelFrequency)
                              .first(std::min(static_cast<std::size_t>(channels), program_.channelFrequency.size()));
  // Points at the member itself, whose content the next PutInForce replaces; the file's values are
  // good for the hand-over, not for keeping.
  file.calibration = &calibration_;
  file.mode = operating.mode();
  file.focusCode = operating.focusCode();
  file.program = operating.program().name.str();
  return file;
}
