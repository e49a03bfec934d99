/*
 * Assembles the station from its parts (settings, host log, message boxes, recorder, acquisition,
 * automatic operation, health and coverage records) and drives them from timer ticks. Construct()
 * brings them up in a fixed order; after that TimerFired() runs one phase of MainCycle() per main
 * tick, and the parts report back through the callbacks in the lower half. Display texts collect
 * in shown_, status() lays the live values over them and publishStatus() hands the result to the
 * window. close() is the common end of operator requests and faults: it saves held samples and
 * ends the threads before the log and the buffers go.
 */
#include "station/station.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <utility>

#include "base/version.h"
#include "base/format_text.h"
#include "receiver/latency_timer.h"
#include "receiver/receiver_commands.h"
#include "station/station_lock.h"
#include "station/station_report.h"

namespace {

// A recording minute has data while samples are stored: they come many times
// a second, and the decoder passes over the ring every few ticks.
constexpr double kSampleFreshSeconds = 2.0;

// The time goes over as milliseconds since midnight: 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) *
// 1000 + 4 = 3723004. The LL suffix makes the last multiplication 64 bits wide.
CoverageTime CoverageTimeOf(const ClockSnapshot& clock) {
  return {clock.year, clock.month, clock.day,
          ((clock.hour * 60 + clock.minute) * 60 + clock.second) * 1000LL + clock.millisecond};
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// Whatever reads the parameter services must therefore be declared before services_, which is
// moved from it; the members that read services_ must come after. The lambdas capture this and
// look at the settings when called, so a later settings read takes effect without building the
// parts again.
Station::Station(StationServices services)
    : stationFile_(operating_, [this](LogLevel level, std::string_view text) { hostLog_.Alert(level, text); },
                   services.applyPriority),
      cycleClock_(services.clock),
      hostLog_(services.clock, cycleClock_.snapshot(), stationFile_.snapshot(), services.window, services.queue,
               services.logToTerminal),
      boxes_(services.window, timers_, services.clock, hostLog_),
      quicklook_(hostReport(),
                 [this]() -> std::optional<PictureStyle> {
                   // No style means no picture; quicklook has to be exactly 1 for one to be drawn.
                   if (settings().quicklook != 1) return std::nullopt;
                   return settings().rawpicture == 1 ? PictureStyle::Raw : PictureStyle::Observer;
                 },
                 // Set up, if at all, at start-up, before the worker's thread exists.
                 [this](const std::filesystem::path& picture) {
                   if (archive_) archive_->pictureDrawn(picture);
                 }),
      recorder_({stationFile_.snapshot(), cycleClock_.snapshot(),
                 hostReport(),
                 [this](LogLevel level, std::string_view text, std::string_view caption, std::string_view detail) {
                   boxes_.Show(level, text, caption, detail);
                 }},
                *this),
      bursts_(stationFile_.snapshot(), hostReport(), quicklook_,
              // Set up, if at all, at start-up, before the first sweep.
              [this](const std::filesystem::path& list) {
                if (archive_) archive_->eventListDayComplete(list);
              }),
      acquisition_({stationFile_.snapshot(), operating_, cycleClock_.snapshot(), hostLog_, services.queue, timers_,
                    services.sleep, services.steadyNow, {&recorder_, &bursts_},
                    [this](LogLevel level, std::string_view text, std::string_view caption) {
                      boxes_.Show(level, text, caption);
                    }},
                   *this, *this),
      automatic_(acquisition_, *this, timers_, cycleClock_.snapshot(), hostReport()),
      services_(std::move(services)),
      timers_(services_.timers),
      health_(services_.service, hostReport()),
      clockWatch_(services_.readClock, hostReport()),
      coverage_(std::filesystem::current_path() / CoverageRecord::kFileName, hostReport()) {
  addProductListener(quicklook_);
}

Station::~Station() {
  // A station torn down without its close sequence (a failed start) still
  // ends its threads before the buffers they share go away.
  if (archive_) archive_->stop();
  acquisition_.StopLinkThread();
  acquisition_.StopLoader();
}

// Start-up order matters: settings first, because they name the port; then the port, the log,
// archive delivery, the link thread, the main timer and the loader thread, with the receiver
// watchdog last. Throws StationInUse when the port is held elsewhere.
void Station::Construct() {
  ReadStationConfig(true);
  // The port is taken before the station writes anything: a port another
  // station holds ends this one here, with no file touched and nothing sent.
  const bool portOpened = OpenReceiverPort();
  // Other reasons for a failed open do not end the start here: it goes on, and the operator is
  // told in a message box further down.
  if (!portOpened && acquisition_.openError() == EBUSY) {
    throw StationInUse(PortInUseText(acquisition_.devicePath()));
  }
  timers_.stop(TimerId::AutoRestart);
  timers_.stop(TimerId::Main);
  hostLog_.OpenHostLog();
  HostMessage(LogLevel::kInfo, "$HST:Application just created");
  coverage_.load();
  // Kept in seconds since the epoch, the unit report() also uses for takenAt.
  startedAt_ = static_cast<double>(cycleClock_.snapshot().epochMilliseconds()) / 1000.0;
  HostMessage(LogLevel::kInfo, FormatText("$HST:%s", kVersionText));
  HostMessage(LogLevel::kInfo, "$HST:Configurationfile read");
  // The settings were read before the log was open, so a refused priority is reported only now,
  // when the message can reach the log file.
  if (const std::string refused = stationFile_.takePriorityReport(); !refused.empty()) {
    HostMessage(LogLevel::kWarning, refused);
  }
  // Has to come before the link starts: the callbacks given to quicklook_ and bursts_ test
  // archive_ without a lock, so the pointer must not change once pictures and sweeps can arrive.
  startArchiveDelivery();
  RequestAutomatic();

  acquisition_.StartLink();
  services_.sleep(std::chrono::milliseconds(200));
  if (portOpened) {
    receiverStateText(SerialLink::kOpenText);
  } else {
    receiverStateText(SerialLink::kOpenFailedText);
    // The function passed with the box closes the station with exit status 1.
    boxes_.Show(LogLevel::kError, "Check COM-port/USB-adapter", "Serial port is not responding",
               PortOpenFailureDetail(settings().rxcomport.view(), acquisition_.devicePath(), acquisition_.openError()),
               [this] { endAfterFault(); }, LogLevel::kError);
  }
  timers_.start(TimerId::Main);
  HostMessage(LogLevel::kInfo, "$HST:ATmega16 pre-configured");

  acquisition_.StartLoader();
  services_.sleep(std::chrono::milliseconds(500));
  // The loader upper-cases the name as it takes the request: the start-up
  // message names the file as configured, read before the loader may touch it.
  const std::string frequencyFile = operating_.program().name.str();
  // The first main-timer tick requests a second load. The loader has taken
  // this one when it returns, which keeps the two from merging into one, so
  // the program is downloaded twice at start-up, whatever the timing.
  acquisition_.FirstProgramLoad();
  HostMessage(LogLevel::kInfo, FormatText("$HST:Frequencyfile %s", frequencyFile.c_str()));
  HostMessage(LogLevel::kInfo, "$HST:Mervane ready now...");
  // The receiver watchdog counts from here: message boxes of the start-up
  // (missing folders, a missing port) wait for the operator, not the receiver.
  timers_.start(TimerId::ReceiverWatchdog);
  publishStatus();
}

// The status is published once here, after whichever handler ran, so MainCycle() and the code
// below it can change shown_ without publishing it themselves. If the handler closed the station,
// publishStatus() does nothing.
void Station::TimerFired(TimerId id) {
  switch (id) {
    case TimerId::Main: MainCycle(); break;
    case TimerId::AutoRestart: acquisition_.RestartStep(); break;
    case TimerId::PowerOnStart: automatic_.PowerOnStep(); break;
    case TimerId::ReceiverWatchdog: acquisition_.WatchFirstAnswer(); break;
    case TimerId::BoxClose: CloseOverdueBoxes(); break;
  }
  publishStatus();
}

// Tells whether the coming main tick finds the station at rest. MainCycle() advances cyclePhase_
// before it does the work, so the value here is the phase the next tick will run. Before the first
// tick the answer is false, which keeps the program load requested there from being taken for
// rest. A new activity that needs prompt ticks must be added to this condition.
bool Station::nextCycleRests() const {
  return !closed_ && cyclePhase_ == CyclePhase::Measurement && !timers_.isAnyRunningBut(TimerId::Main) &&
         measurementState() == MeasurementState::Enabled && acquisition_.isProgramLoaderIdle() && !acquisition_.isOverviewRunning() &&
         boxes_.openCount() == 0;
}

// status() gathers values from nearly every part, so it is built only when the window shows it.
// close() sets closed_ first, which keeps a late caller from publishing out of parts that are
// being shut down.
void Station::publishStatus() {
  if (!closed_ && services_.window.showsStatus()) services_.window.showStatus(status());
}

// Runs at start-up and again whenever the periodic read is due. The autostart value armed so far
// goes into read(), and what the variable holds afterwards is armed again, so a value that read()
// leaves alone is not lost.
void Station::ReadStationConfig(bool atStartup) {
  std::int32_t autostart = acquisition_.armedAutostart();
  stationFile_.read(atStartup, autostart);
  acquisition_.ArmAutostart(autostart);
  recorder_.checkFolders();
  health_.setMetricsPath(settings().metricsfile.str());
  // Skipped at start-up, where Construct() opens the log only after this first read.
  if (!atStartup && hostLog_.isLost()) reviveHostLog("its file was missing");
  if (atStartup) {
    // At start-up the port is not open yet, so only the live view is allocated. Later reads apply
    // the gain instead, which lets a changed agclevel take effect while the station runs.
    acquisition_.AllocateLiveView();
  } else {
    acquisition_.ApplyGain(settings().agclevel);
  }
  shown_.windowTitle = FormatText("Mervane Radiospectrometer  %s", settings().titlecomment.c_str());
  shown_.applicationTitle = FormatText("Mervane  %s", settings().titlecomment.c_str());
}

// The reason ends the message, as in "Logfile reopened, its folder is back". Nothing is said when
// opening fails, since there is no open log to say it in.
void Station::reviveHostLog(const char* reason) {
  hostLog_.OpenHostLog();
  if (hostLog_.isOpen()) HostMessage(LogLevel::kWarning, FormatText("$HST:Logfile reopened, %s", reason));
}

// One tick runs one phase, so each phase comes round every third tick: tick 1 is FirstTick and
// Measurement together, tick 2 DayAndSettings, tick 3 Schedule, tick 4 Measurement again.
// startCycle() comes first because the rest of the tick works from the snapshot it takes, and
// watchTime() must react to a stall or clock step before a phase uses the new time. FirstTick is
// never entered again.
void Station::MainCycle() {
  watchTime(cycleClock_.startCycle());
  switch (cyclePhase_) {
    case CyclePhase::FirstTick:
      acquisition_.RequestProgramLoad();
      [[fallthrough]];
    case CyclePhase::Measurement:
      cyclePhase_ = CyclePhase::DayAndSettings;
      shown_.clockLine = clockLine();
      if (cycleClock_.snapshot().second % 2 == 0) {
        shown_.stateLine = FormatText("Statemachine mainstate = %u/%u", unsigned(measurementState()), 6u);
        shown_.modeLine = FormatText("Measurement code = %c", operating_.mode());
      }
      acquisition_.StepMeasurementPhase();
      acquisition_.WatchReceiverLine();
      break;
    case CyclePhase::DayAndSettings:
      cyclePhase_ = CyclePhase::Schedule;
      // The date changed (time passed midnight, or the clock was stepped to
      // another day); or the log is of another day, as when it was opened in
      // the last moment before midnight.
      if (cycleClock_.takeNewDay() || hostLog_.isFromAnotherDay(cycleClock_.snapshot())) midnightRollover();
      // Follows the rollover, so on a new day the messages of this read land in the new day's log.
      if (stationFile_.periodicReadDue()) ReadStationConfig(false);
      break;
    case CyclePhase::Schedule:
      cyclePhase_ = CyclePhase::Measurement;
      automatic_.Tick();
      break;
  }
  // Observed after the phase has run, so a start or stop made in this very tick already counts.
  coverage_.observe(CoverageTimeOf(cycleClock_.snapshot()), coverageObservation());
  reportHealth();
  reportToListeners();
}

// Classifies the present moment for the coverage record. The order of the tests is the priority:
// an overview wins over a measurement, and a running measurement over the question whether one was
// wanted.
CoverageObservation Station::coverageObservation() const {
  CoverageObservation what;
  what.sweeps = acquisition_.counts().sweeps;
  what.sweepsPerSecond = acquisition_.program().sweepsPerSecond;
  // Modes are characters, and '1' to '3' are the ones for which the time table expects a
  // recording. Mode '0' asks for nothing and '8' is the spectral overview, so neither makes a
  // stopped station count as a gap.
  const bool wantedByTable = automatic_.isAutomatic() && operating_.mode() >= '1' && operating_.mode() <= '3';
  if (acquisition_.isOverviewRunning()) {
    what.kind = MinuteKind::Overview;
  } else if (acquisition_.isAcquiring()) {
    const double lastSample = acquisition_.lastSampleTime();
    // Both times are in days. A difference of 0.00002 days is 1.728 s and still fresh; 0.00003
    // days is 2.592 s and counts as recording without data.
    const double age = (cycleClock_.snapshot().dateTime() - lastSample) * 86400.0;  // days to seconds
    // A last sample time of zero counts as no data, however small the age. A sample time ahead of
    // the clock gives a negative age and passes as fresh.
    const bool fresh = lastSample > 0 && age < kSampleFreshSeconds;
    what.kind = fresh ? MinuteKind::RecordingWithData : MinuteKind::RecordingWithoutData;
  } else if (wantedByTable || measurementState() == MeasurementState::Starting) {
    // A measurement that is still starting counts as wanted in manual operation too.
    what.kind = MinuteKind::StoppedWhileWanted;
  } else {
    what.kind = MinuteKind::Stopped;
  }
  return what;
}

// Collects the figures that health reporting and report() share, so both describe the station in
// the same terms. It changes nothing and can be called at any point of a cycle.
StationFacts Station::facts() const {
  const AcquisitionCounts& acquired = acquisition_.counts();
  const FitsCounts& fits = recorder_.fitsCounts();
  const StationConfig& s = settings();
  StationFacts facts;
  facts.instrument = s.instrument.str();
  facts.measurementState = static_cast<int>(measurementState());
  facts.overviewRunning = acquisition_.isOverviewRunning();
  facts.program = operating_.program().name.str();
  // Giving the receiver up overrides what acquisition_ still believes about the contact.
  facts.receiverInContact = givenUp_.empty() && acquisition_.isReceiverInContact();
  facts.receiverState = receiverLine();
  facts.sweeps = acquired.sweeps;
  facts.samplesNotHex = acquisition_.unreadableSampleGroups();
  facts.dataLossRestarts = acquired.dataLossRestarts;
  facts.receiverResets = acquired.receiverResets;
  facts.lineLosses = acquisition_.lineLosses();
  facts.fitsFiles = fits.written;
  facts.fitsFailures = fits.failed;
  facts.fitsFilesToday = recorder_.fitsFilesToday();
  facts.lastFitsEpochMilliseconds = fits.lastWrittenEpochMilliseconds;
  facts.lastSampleDateTime = acquisition_.lastSampleTime();
  facts.dataPrefix = s.datapath.str();
  facts.logPrefix = s.logpath.str();
  facts.lightcurvePrefix = s.lcpath.str();
  facts.overviewPrefix = s.ovspath.str();
  facts.missingFolders = recorder_.missingFolders();
  facts.logErrors = hostLog_.messageCount(LogLevel::kError);
  facts.logWarnings = hostLog_.messageCount(LogLevel::kWarning);
  facts.logInfos = hostLog_.messageCount(LogLevel::kInfo);
  facts.upload = uploadStats();
  facts.clock = clockWatch_.state();
  facts.latencyTimerMilliseconds = latencyTimer_;
  facts.coverage = coverage_.coverage().day();
  facts.coverageNow = coverage_.coverage().now();
  // With burst detection off, the event fields keep their defaults and the list of types stays
  // empty, which differs from a list of zeros.
  if (bursts_.isOn()) {
    const BurstWatch::Counts& counts = bursts_.counts();
    // Each index is cast to a BurstType and also selects the counter, so kTypes, the enumeration
    // counted from 0 and byType must stay in step. Types without an event are listed with 0.
    for (int type = 0; type < BurstWatch::kTypes; ++type) {
      facts.events.push_back({std::string(BurstTypeName(static_cast<BurstType>(type))),
                              counts.byType[static_cast<std::size_t>(type)]});
    }
    facts.lastEventEpochMilliseconds = counts.lastStartMs;
    facts.maskedChannels = static_cast<std::uint64_t>(counts.maskedChannels);
    for (const BurstWatch::Listed& event : bursts_.today()) facts.eventsToday.push_back({event.startMs, event.text});
  }
  return facts;
}

// Both ticks are given the monotonic time, so a stepped clock does not disturb their intervals.
// The latency timer is read again only when clockWatch_ reports its turn; in between facts()
// repeats the value kept in latencyTimer_. The facts go over as a function, leaving it to health_
// when to gather them.
void Station::reportHealth() {
  if (clockWatch_.tick(StationHealth::TimePoint(cycleClock_.snapshot().monotonic))) {
    latencyTimer_ = ReadLatencyTimer(acquisition_.devicePath());
  }
  health_.tick(StationHealth::TimePoint(cycleClock_.snapshot().monotonic), [this] { return facts(); });
}

// The report is costly to build, so due() is asked first.
void Station::reportToListeners() {
  if (reporting_.due(cycleClock_.snapshot().monotonic)) reporting_.deliver(report());
}

// The order of the steps matters: the figures are worked out from r.facts, the metrics text from
// r.figures, and the spectrum's time from r.figures as well. Moving one ahead of its source would
// report default values.
StationReport Station::report() const {
  const StationConfig& s = settings();
  StationReport r;
  r.takenAt = static_cast<double>(cycleClock_.snapshot().epochMilliseconds()) / 1000.0;
  r.facts = facts();
  r.origin = s.origin.str();
  r.longitude = PositionText(s.longitudeCode, s.longitude);
  r.latitude = PositionText(s.latitudeCode, s.latitude);
  r.height = FormatText("%g", static_cast<double>(s.height));
  r.focusCode = operating_.focusCode();
  r.figures = MetricsFigures(r.facts, health_.folderSpace());
  r.metrics = FormatMetrics(r.figures);
  r.outputFolders = ProductFolders::Of(s, std::filesystem::current_path());
  // In manual operation the table does not act, so no next entry is reported.
  if (automatic_.isAutomatic()) r.nextEntry = automatic_.nextEntry();
  r.spectrum = NewestSweep(acquisition_.program(), acquisition_.liveView());
  // Without a sweep the time keeps its default, so no time is given for a spectrum that is not
  // there.
  if (!r.spectrum.empty()) r.spectrumTime = r.figures.lastSampleTime;
  r.log = hostLog_.recentLines();
  r.lastProblem = hostLog_.lastProblem();
  r.startedAt = startedAt_;
  r.coverage = coverage_.coverage().day();
  r.coverageNow = coverage_.coverage().now();
  return r;
}

// Handles a stall and a clock step independently, as one tick can bring both. Durations are in
// milliseconds: a stall of 2500 is logged as 2.5 s, and a step of -1500 as "back by 1.500 s", the
// word carrying the sign.
void Station::watchTime(const CycleClock::Start& start) {
  if (start.stall) {
    HostMessage(LogLevel::kWarning, FormatText("$HST:Station stood still for %.1f s", start.stall->count() / 1000.0));
    acquisition_.RestartAfterStall();
  }
  if (start.change.stepped()) {
    const double seconds = start.change.step.count() / 1000.0;
    HostMessage(LogLevel::kWarning,
                FormatText("$HST:Clock stepped %s by %.3f s", seconds < 0 ? "back" : "forward", std::abs(seconds)));
    // No file spans two time bases.
    acquisition_.EndFileAtClockStep();
  }
}

// The order puts each message in the right file: EOF is written before the old log closes, STX
// after the new one has opened. The recorder is told last, so anything it logs about the new day
// goes to the new file.
void Station::midnightRollover() {
  services_.window.clearMemo();
  HostMessage(LogLevel::kInfo, "$HST:Midnight -> memo cleared");
  HostMessage(LogLevel::kInfo, "$HST:EOF(logfile)");
  hostLog_.CloseHostLog();
  hostLog_.OpenHostLog();
  HostMessage(LogLevel::kInfo, "$HST:STX(logfile)");
  recorder_.dayRolledOver();
}

bool Station::OpenReceiverPort() { return acquisition_.OpenPort(settings().rxcomport.view()); }

// Does nothing when delivery exists already or no upload address is set. Construct() calls it and
// ReadStationConfig() does not, so an address added to the settings later does not start delivery
// by itself.
void Station::startArchiveDelivery() {
  if (archive_ || settings().uploadurl.view().empty()) return;
  archive_ = std::make_unique<ArchiveDelivery>(
      stationFile_.snapshot(),
      [this] {
        const LocalTime now = services_.clock.now();
        // Packs the date into one number that sorts by day: year 2024, month 3, day 7 gives
        // 20240000 + 300 + 7 = 20240307.
        return static_cast<std::uint32_t>(now.year * 10000 + now.month * 100 + now.day);
      },
      hostReport(),
      [this](LogLevel level, std::string_view text) { hostLog_.Alert(level, text); });
  addProductListener(*archive_);
}

// No value means that delivery is not set up, as opposed to delivery that has sent nothing yet.
std::optional<UploadStats> Station::uploadStats() const {
  if (!archive_) return std::nullopt;
  return archive_->stats();
}

// Like the other operator requests, this publishes at once instead of leaving it to the next timer
// tick, which may be far off while the main timer is stopped.
void Station::RequestStart() {
  acquisition_.RequestStart();
  publishStatus();
}

void Station::RequestStop() {
  acquisition_.RequestStop();
  publishStatus();
}

// Without a chosen file the program in force stays as it is.
void Station::RequestProgramFile(const std::optional<std::filesystem::path>& chosen) {
  if (chosen) acquisition_.SelectProgramFile(*chosen);
  publishStatus();
}

// Starts from shown_, which holds the texts set by events, and overwrites the fields that have a
// live source. Setting one of those fields in shown_ therefore has no effect; the exception is
// receiverLine, which receiverLine() falls back on.
StationStatus Station::status() const {
  StationStatus s = shown_;
  s.measurement = acquisition_.measurementState();
  s.acquiring = acquisition_.isAcquiring();
  s.automatic = automatic_.isAutomatic();
  s.overviewRunning = acquisition_.isOverviewRunning();
  s.mode = operating_.mode();
  s.focusCode = operating_.focusCode();
  s.programFile = operating_.program().name.str();
  s.programLoaded = acquisition_.isProgramInForce();
  s.channelsPerSweep = program().channelsPerSweep;
  s.sweepsPerSecond = program().sweepsPerSecond;
  s.testpointChannel = operating_.testpointChannel();
  s.fitsFilesToday = recorder_.fitsFilesToday();
  s.column = buffers().column;
  s.columnLine = acquisition_.columnLine();
  s.columnsPerFile = buffers().columnsPerFile;
  s.overviewRows = acquisition_.overviewRows();
  s.portOpen = acquisition_.portOpen();
  s.receiverResponded = acquisition_.receiverAnswered();
  s.chargePumpTuner = acquisition_.tunerFacts().chargePump;
  s.supplyVoltage = acquisition_.supplyVoltage();
  s.loadPercent = acquisition_.loadPercent();
  s.lineLosses = acquisition_.lineLosses();
  s.receiverLine = receiverLine();
  s.nextEntryLine = automatic_.nextEntryText();
  s.logPath = hostLog_.logPath();
  return s;
}

// The first that applies wins: the receiver was given up, acquisition_ reports trouble, or else
// the last text received for the line.
std::string Station::receiverLine() const {
  if (!givenUp_.empty()) return givenUp_;
  return acquisition_.receiverTrouble().value_or(shown_.receiverLine);
}

std::string Station::clockLine() const { return "Time: " + cycleClock_.snapshot().timeText + " UTC"; }

// Only stores the values; they reach the window with the next publishStatus().
void Station::showProgress(int percent, std::string text) {
  shown_.progress = percent;
  shown_.progressText = std::move(text);
}

// Channels count from 0: with 200 per sweep, 0 to 199 are accepted and 200 is ignored, leaving the
// old test point.
void Station::RequestTestpointChannel(int channel) {
  // The light-curve window's caption looks the channel's frequency up.
  if (channel >= 0 && channel < program().channelsPerSweep) operating_.setTestpointChannel(channel);
  publishStatus();
}

// Rebuilds the lines that describe the program. Sweeps are raised to at least 1 here, and channels
// in the pixel time, because both are divisors.
void Station::showProgramInForce() {
  const int channels = program().channelsPerSweep;
  const int sweeps = std::max(1, program().sweepsPerSecond);
  shown_.programLine = FormatText("Filename frequency program: %s", operating_.program().name.c_str());
  shown_.channelsLine = FormatText("Number of channels per sweep: %u", unsigned(channels));
  shown_.sweepsLine = FormatText("Number of sweeps per second: %u", unsigned(sweeps));
  shown_.resolutionLine = FormatText("Resolution in time domain: %6.1fmsec", 1000.0 / sweeps);
  shown_.focusLine = FormatText("Code FPU (focal plane unit): %u", operating_.focusCode());
  // With 200 channels and 4 sweeps per second the resolution is 1000 / 4 = 250 ms, a pixel takes
  // 250 / 200 = 1.25 ms and the clock below comes to 200 * 4 = 800 Hz.
  const double pixelTime = 1000.0 / sweeps / std::max(1, channels);
  const unsigned clockHz = unsigned(channels) * unsigned(sweeps);
  static const char* const kClockSource[] = {"software", "internal quartz", "external 1MHz"};
  // A setting above 2 gets a text of its own, as the table has three entries.
  const char* source = settings().clocksource <= 2 ? kClockSource[settings().clocksource] : "an unknown clock source";
  shown_.pixelTimeLine = FormatText("Measurement time per pixel: %6.2fmsec (clock = %uHz derived from %s)",
                                    pixelTime, clockHz, source);
  shown_.logFileLine = "Actual logfile: " + hostLog_.logPath();
  shown_.dateText = cycleClock_.snapshot().dateText;
  publishStatus();
}

void Station::RequestClose() { close(0); }

// Safe to reach more than once, for instance from a box answered while closing: closed_ lets the
// first call through and its exit status counts. Timers stop first so that no tick interferes.
// Held samples are settled while the log is open and the buffers exist, then the threads end, then
// the log closes.
void Station::close(int exitStatus) {
  if (closed_) return;
  closed_ = true;
  cycleClock_.stamp();  // the main timer may have been off for a while
  timers_.stop(TimerId::Main);
  timers_.stop(TimerId::AutoRestart);
  timers_.stop(TimerId::PowerOnStart);
  timers_.stop(TimerId::ReceiverWatchdog);
  // Samples held since the last file, and those still waiting in the receive
  // ring since the last decoder pass, are written as a last file, as a stop
  // would: closing the station must not lose what was recorded.
  if (acquisition_.isAcquiring()) acquisition_.DecodeReceiveRing();
  acquisition_.SettleHeldSamples();
  acquisition_.ClosePort();
  acquisition_.SayReceiverLineCounts();
  coverage_.save();
  bursts_.finish();  // their boxes and pictures go with the last pictures
  quicklook_.finish();
  acquisition_.StopLoader();
  if (archive_) archive_->stop();  // a transfer in progress is cut short; its file stays queued
  // Must follow StopLoader(), after which the loader posts no more, and precede CloseHostLog(), or
  // its last messages would miss the file.
  services_.queue.drain();  // what the loader said before it ended comes first
  HostMessage(LogLevel::kInfo, "$HST:All threads terminated");
  HostMessage(LogLevel::kInfo, "$HST:This application closed");
  hostLog_.CloseHostLog();
  // The loader's queued tasks refer to the buffers, so these are released only after the thread
  // has ended and the queue is drained.
  acquisition_.ReleaseBuffers();
  services_.window.quit(exitStatus);
}

// Exit status 1 tells whoever started the program that it ended on a fault; RequestClose() gives
// 0.
void Station::endAfterFault() { close(1); }

void Station::CloseOverdueBoxes() {
  // The main timer may be off (a silent receiver): the log's time moves on here.
  cycleClock_.stamp();
  boxes_.Expire();
}

void Station::RequestOverview() {
  cycleClock_.stamp();  // the files are named with the time of the request
  acquisition_.RequestOverview();
  publishStatus();
}

void Station::fitsFileAttempted(const FitsReport& report) {
  shown_.lastFitsLine = report.resultLine;
  shown_.freeSpaceLine = report.freeSpaceLine;
}

// Opening the log anew lets it move to the folder that is available again. A log that is not open,
// as during the first settings read, is left for Construct() to open.
void Station::logFolderReturned() {
  if (hostLog_.isOpen()) reviveHostLog("its folder is back");
}

void Station::MessageBoxAnswered(int id) {
  boxes_.Answered(id);
  publishStatus();
}

// The time table is in charge from here on, so the controls are held; RequestManual() releases
// them. Construct() calls this, so the station starts in automatic operation.
void Station::RequestAutomatic() {
  automatic_.SelectAutomatic();
  shown_.controlsHeld = true;
  publishStatus();
}

void Station::RequestManual() {
  automatic_.SelectManual();
  releaseControls();
  publishStatus();
}

// Bursts are told of the new program before its lines are shown. The clamp keeps the span inside
// the frequency array: a negative channel count gives an empty span, one above kMaxChannels the
// whole array. The span points into the program itself, which the next load overwrites, so it is
// good only while this program is in force.
void Station::programChanged(ProgramChange change) {
  if (change == ProgramChange::Loaded) {
    const FrequencyProgram& inForce = program();
    bursts_.programInForce(operating_.program().name.str(),
                           std::span(inForce.channelFrequency.data(),
                                     static_cast<std::size_t>(std::clamp(inForce.channelsPerSweep, 0,
                                                                         FrequencyProgram::kMaxChannels))),
                           inForce.sweepsPerSecond);
    showProgramInForce();
  } else {
    publishStatus();  // no program while it loads, or the one before again
  }
}

// The percentage is kept even when the main window is hidden, the texts only when it is visible.
// An empty yieldText leaves the previous one standing, so the button can change more often than
// the figure.
void Station::downloadProgress(int percent, const std::string& yieldText, std::string_view buttonText) {
  shown_.progress = percent;
  if (services_.window.isMainWindowVisible()) {
    if (!yieldText.empty()) shown_.progressText = yieldText;
    shown_.programButtonText = buttonText;
  }
  publishStatus();
}

void Station::calibrationShown(const std::string& line) {
  shown_.calibrationLine = line;
  publishStatus();
}

// Set whether or not the window is visible: it may have been hidden halfway through a download,
// and the button would otherwise keep its loading text.
void Station::loadFinished() {
  shown_.programButtonText = "Select frequencyfile";
  publishStatus();
}

// A plot is redrawn only when it is both due and visible, which spares the work for closed plot
// windows.
void Station::secondOfSweeps(const PlotsDue& due) {
  const auto redraw = [this](bool isDue, Plot plot) {
    if (isDue && services_.window.isPlotVisible(plot)) services_.window.redrawPlot(plot);
  };
  redraw(due.lightcurve, Plot::Lightcurve);
  redraw(due.spectrum, Plot::Spectrum);
  redraw(due.spectrogram, Plot::Spectrogram);
}

void Station::awaitingFirstAnswer(int tick) {
  services_.window.appendMemo("Awaiting response from Mervane:" + std::to_string(tick));
}

// Ends operation when the receiver stays silent. Without a first answer the loader is stopped and
// a box ends the station once answered. A receiver lost later also stops the restart timer and
// fills givenUp_, which then shows in the receiver line and the facts and blocks further calls.
void Station::receiverGone(ReceiverLoss loss, std::string_view why) {
  if (!givenUp_.empty()) return;  // given up already: a main-timer tick still due, or a cycle a host runs itself
  timers_.stop(TimerId::Main);
  if (loss == ReceiverLoss::NoFirstAnswer) {
    acquisition_.StopLoader();
    boxes_.Show(LogLevel::kError, "Check Mervane power and serial connection", "Mervane is not responding", {},
                [this] { endAfterFault(); });
    return;
  }
  timers_.stop(TimerId::AutoRestart);
  constexpr std::string_view kCaption = "Receiver given up";
  // The views need not end in a null character, so their lengths go along as precision. A reason
  // "no answer" gives "Receiver given up: no answer".
  givenUp_ = FormatText("%.*s: %.*s", int(kCaption.size()), kCaption.data(), int(why.size()), why.data());
  // Where no messages are shown nobody could answer a box, so the reason goes to the log and the
  // station ends at once.
  if (!services_.window.showsMessages()) {
    hostLog_.Alert(LogLevel::kError, "$HST:" + givenUp_);
    endAfterFault();
    return;
  }
  // The operator sees why before the windows close.
  boxes_.Show(LogLevel::kError, why, kCaption, {}, [this] { endAfterFault(); }, LogLevel::kError);
}

// The text passed in is not needed, since status() asks automatic_ for the line itself.
void Station::nextEntryChanged(const std::string&) { publishStatus(); }
