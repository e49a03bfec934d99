#include "station/station.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "base/version.h"
#include "base/format_text.h"
#include "config/text_lines.h"
#include "receiver/receiver_commands.h"

namespace {

constexpr char kStationFile[] = "mervane.cfg";
constexpr int kRequestTakenPolls = 400;  // of 5 ms; the loader polls every 20 ms, a loaded machine is slower

bool FolderExists(std::string_view folder) {
  if (folder.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(folder), error);
}

}  // namespace

Station::Station(StationServices services)
    : window(services.window),
      gui(services.gui),
      clock(services.clock),
      hostLog(services.clock, clockSnapshot, config, services.window, services.gui),
      boxes(services.window, timers_, services.clock, hostLog),
      link(services.sleep, services.steadyNow),
      loader(config, program, calibration, buffers, link, hostLog, services.gui, services.window, shown_,
             [this] { fillInfoPanel(); }, [this] { timers_.start(TimerId::PowerOnStart); }, services.sleep),
      measurement(link, hostLog, config, program, *this),
      decoder(link.receiveRing, program, buffers, measurement, config, hostLog, *this),
      scheduler(*this, measurement, clockSnapshot, hostLog),
      quicklook([this](std::string_view text) { hostLog.HostMessage(text); }, [this] { return config.quicklook == 1; },
                // Set up, if at all, at start-up, before the worker's thread exists.
                [this](const std::filesystem::path& picture) {
                  if (archive_) archive_->pictureDrawn(picture);
                }),
      services_(std::move(services)),
      timers_(services_.timers),
      watched_{{config.logpath, "Logfile path error", {}},
               {config.datapath, "Datafile path error", {}},
               {config.lcpath, "Light curve path error", {}},
               {config.ovspath, "Spectral overview path error", {}}},
      health_(services_.service, [this](std::string_view text) { hostLog.HostMessage(text); }) {
  loader.settleHeldSamples = [this] { settleHeldSamples(); };
  loader.showBox = [this](std::string_view text, std::string_view caption) { boxes.Show(text, caption); };
  loader.statusChanged = [this] { publishStatus(); };
  addProductListener(quicklook);
}

Station::~Station() {
  // A station torn down without its close sequence (a failed start) still
  // ends its threads before the buffers they share go away.
  if (archive_) archive_->stop();
  link.terminate();
  link.waitFor();
  loader.StopLoader();
}

void Station::Construct() {
  ReadStationConfig(true);
  timers_.stop(TimerId::AutoRestart);
  timers_.stop(TimerId::Main);
  hostLog.OpenHostLog();
  HostMessage("$HST:Application just created");
  HostMessage(FormatText("$HST:%s", kVersionText));
  HostMessage("$HST:Configurationfile read");
  if (!pendingPriorityReport_.empty()) HostMessage(pendingPriorityReport_);
  startArchiveDelivery();
  RequestAutomatic();

  link.start();
  services_.sleep(std::chrono::milliseconds(200));
  if (link.OpenPort(config.rxcomport.view())) {
    showReceiverLine(SerialLink::kOpenText);
  } else {
    showReceiverLine(SerialLink::kOpenFailedText);
    boxes.Show("Check COM-port/USB-adapter", "Serial port is not responding",
               PortOpenFailureDetail(config.rxcomport.view(), link.devicePath(), link.openError()),
               [this] { endAfterFault(); });
  }
  timers_.start(TimerId::Main);
  HostMessage("$HST:ATmega16 pre-configured");

  loader.start();
  services_.sleep(std::chrono::milliseconds(500));
  loader.InitLoader();
  // The loader upper-cases the name as it takes the request: the start-up
  // message names the file as configured, read before the loader may touch it.
  const std::string frequencyFile = config.frqfile.str();
  loader.RequestProgramLoad();
  // The first main-timer tick requests a second load. Waiting (briefly) until
  // the loader has taken this request keeps the two from merging into one, so
  // the program is downloaded twice at start-up, whatever the timing.
  for (int i = 0; i < kRequestTakenPolls && loader.loadRequested; ++i) {
    services_.sleep(std::chrono::milliseconds(5));
  }
  HostMessage(FormatText("$HST:Frequencyfile %s", frequencyFile.c_str()));
  HostMessage("$HST:Mervane ready now...");
  // The receiver watchdog counts from here: message boxes of the start-up
  // (missing folders, a missing port) wait for the operator, not the receiver.
  timers_.start(TimerId::ReceiverWatchdog);
  publishStatus();
}

void Station::TimerFired(TimerId id) {
  switch (id) {
    case TimerId::Main: MainCycle(); break;
    case TimerId::AutoRestart: AutoRestartStep(); break;
    case TimerId::PowerOnStart: PowerOnStartStep(); break;
    case TimerId::ReceiverWatchdog: WatchReceiver(); break;
    case TimerId::BoxClose: CloseOverdueBoxes(); break;
  }
  publishStatus();
}

void Station::publishStatus() {
  if (!closed_) window.showStatus(status());
}

void Station::ReadStationConfig(bool atStartup) {
  reportCutLine(ParseStationConfig(kStationFile, config, atStartup).cutLine);
  if (atStartup && config.priority >= 1 && config.priority <= 3 && services_.applyPriority) {
    const std::string error = services_.applyPriority(config.priority);
    if (!error.empty()) {
      pendingPriorityReport_ = FormatText("$HST:Priority class %u refused: %s", config.priority, error.c_str());
    }
  }
  checkFolders();
  if (!atStartup && hostLog.isLost()) reviveHostLog("its file was missing");
  if (atStartup) {
    buffers.AllocateDisplayRings();
  } else if (config.agclevel != agclevelSent) {
    link.Send(GainCommand(config.agclevel));
    agclevelSent = config.agclevel;
  }
  shown_.windowTitle = FormatText("Mervane Radiospectrometer  %s", config.titlecomment.c_str());
  shown_.applicationTitle = FormatText("Mervane  %s", config.titlecomment.c_str());
}

void Station::reportCutLine(std::size_t cutLine) {
  // The reading rule stays (nothing after the long line is read), but the log
  // says so, once for as long as the file stays the same.
  if (cutLine != 0 && cutLine != reportedCutLine_) {
    hostLog.Alert(FormatText("$HST:%s line %zu is longer than %zu characters: the rest of the file was not read",
                             kStationFile, cutLine, TextLineReader::kStationConfigLimit));
  }
  reportedCutLine_ = cutLine;
}

void Station::checkFolders() {
  // A missing folder becomes empty (its files go to the working folder) and
  // is boxed once; it is reported again only when the file names another
  // missing folder, and its return is logged.
  for (WatchedFolder& folder : watched_) {
    if (FolderExists(folder.setting.view())) {
      if (folder.missing) folderReturned(folder);
      continue;
    }
    const std::string configured = folder.setting.str();
    folder.setting.clear();
    if (folder.missing == configured) continue;
    folder.missing = configured;
    boxes.Show("Path does not exist", folder.caption, configured.empty() ? "no folder set" : configured);
  }
}

void Station::folderReturned(WatchedFolder& folder) {
  folder.missing.reset();
  HostMessage(FormatText("$HST:Folder %s is available, its files go there again", folder.setting.c_str()));
  if (&folder.setting == &config.logpath && hostLog.isOpen()) reviveHostLog("its folder is back");
}

bool Station::FolderMissing(OutputFolder which) {
  WatchedFolder& folder = watched_[static_cast<int>(which)];
  if (folder.missing && !folder.missing->empty() && FolderExists(*folder.missing)) {
    folder.setting = *folder.missing;
    folderReturned(folder);
  }
  return folder.missing && !folder.missing->empty();
}

void Station::reviveHostLog(const char* reason) {
  hostLog.OpenHostLog();
  if (hostLog.isOpen()) HostMessage(FormatText("$HST:Logfile reopened, %s", reason));
}

void Station::MainCycle() {
  TakeClockSnapshot(clock, clockSnapshot);
  watchTime();
  if (firstTick) {
    firstTick = false;
    loader.RequestProgramLoad();
  }
  const int phase = timerPhase;
  timerPhase = (phase + 1) % 3;
  switch (phase) {
    case 0:
      shown_.clockLine = clockLine();
      if (clockSnapshot.second % 2 == 0) {
        shown_.stateLine = FormatText("Statemachine mainstate = %u/%u", unsigned(measurement.state()), 6u);
        shown_.modeLine = FormatText("Measurement code = %c", config.mmode.load());
      }
      measurement.Step();
      DecodeReceiveRing();
      WatchOverview();
      WatchReceiverDevice();
      break;
    case 1: {
      // The date changed (time passed midnight, or the clock was stepped to
      // another day); or the log is of another day, as when it was opened in
      // the last moment before midnight.
      if (newDayPending_ || hostLog.isFromAnotherDay(clockSnapshot)) {
        newDayPending_ = false;
        midnightRollover();
      }
      const bool readDue = configPassCounter % 20 == 0;
      ++configPassCounter;
      if (readDue) ReadStationConfig(false);
      break;
    }
    default:
      if (automaticOperation) ConsultSchedule();
      break;
  }
  reportHealth();
}

void Station::watchTime() {
  if (const auto stall = stallWatch_.run(clockSnapshot.monotonic)) {
    HostMessage(FormatText("$HST:Station stood still for %.1f s", stall->count() / 1000.0));
    decoder.RestartAfterStall();
  }
  if (previousSnapshot_) {
    const ClockChange change = ClassifyClockChange(*previousSnapshot_, clockSnapshot);
    if (change.stepped()) {
      const double seconds = change.step.count() / 1000.0;
      HostMessage(FormatText("$HST:Clock stepped %s by %.3f s", seconds < 0 ? "back" : "forward", std::abs(seconds)));
      // No file spans two time bases.
      decoder.EndFileAtClockStep();
    }
    if (change.newDay) newDayPending_ = true;
  }
  previousSnapshot_ = clockSnapshot;
}

void Station::midnightRollover() {
  window.clearMemo();
  HostMessage("$HST:Midnight -> memo cleared");
  HostMessage("$HST:EOF(logfile)");
  hostLog.CloseHostLog();
  fits.ResetFileCounter();
  hostLog.OpenHostLog();
  HostMessage("$HST:STX(logfile)");
  lightcurveFile.headerNeeded = true;
  // Rows of the new day may already have gone to its own files: those stay.
  std::vector<std::filesystem::path> complete;
  const std::uint32_t today = DayNumber(clockSnapshot);
  std::erase_if(lightcurvePaths_, [&](const auto& file) {
    if (file.second == today) return false;
    complete.push_back(file.first);
    return true;
  });
  if (!complete.empty()) tellProductListeners(&ProductEvents::lightcurveDayComplete, complete);
}

void Station::ConsultSchedule() {
  scheduler.ReadSchedule();
  scheduler.ScheduleNext();
}

void Station::DecodeReceiveRing() {
  decoder.DecodeReceiveRing(clockSnapshot.dateTime(),
                            LinkFacts{link.lineLosses.load(std::memory_order_acquire), link.TakeLineReturn()});
}

void Station::startArchiveDelivery() {
  if (archive_ || config.uploadurl.view().empty()) return;
  archive_ = std::make_unique<ArchiveDelivery>(
      config, [this](std::string_view text) { hostLog.HostMessage(text); },
      [this](std::string_view text) { hostLog.Alert(text); });
  addProductListener(*archive_);
}

std::optional<UploadStats> Station::uploadStats() const {
  if (!archive_) return std::nullopt;
  return archive_->stats();
}

void Station::settleHeldSamples() {
  if (measurement.storesSamples() && buffers.holdsSamples()) writeHeldFile();
}

void Station::ClearDisplayRings() { buffers.ClearDisplayRings(); }

void Station::Parameterise() {
  ::Parameterise(link, SweepParameters{config.agclevel, program.channelsPerSweep, program.sweepsPerSecond,
                                       config.clocksource});
}

void Station::RequestStart() {
  measurement.RequestStart();
  publishStatus();
}

void Station::RequestStop() {
  measurement.RequestStop();
  publishStatus();
}

void Station::RequestProgramFile(const std::optional<std::filesystem::path>& chosen) {
  if (chosen) loader.SelectProgramFile(*chosen);
  publishStatus();
}

StationStatus Station::status() const {
  StationStatus s = shown_;
  s.measurement = measurement.state();
  s.acquiring = measurement.isAcquiring();
  s.automatic = automaticOperation;
  s.overviewRunning = overviewRunning;
  s.mode = config.mmode;
  s.focusCode = config.focuscode;
  s.programFile = config.frqfile.str();
  s.programLoaded = loader.programLoaded;
  s.channelsPerSweep = program.channelsPerSweep;
  s.sweepsPerSecond = program.sweepsPerSecond;
  s.testpointChannel = program.testpointChannel;
  s.fitsFilesToday = fits.fileCounter();
  s.column = buffers.column;
  s.columnsPerFile = buffers.columnsPerFile;
  s.overviewRows = overviewRows;
  s.portOpen = link.portOpen();
  s.receiverResponded = link.receiverResponded;
  s.chargePumpTuner = loader.chargePumpTuner;
  s.supplyVoltage = decoder.supplyVoltage();
  s.loadPercent = decoder.loadPercent();
  s.lineLosses = link.lineLosses;
  s.nextEntryLine = scheduler.nextEntryText();
  s.logPath = hostLog.logPath();
  return s;
}

std::string Station::clockLine() const { return "Time: " + clockSnapshot.timeText + " UTC"; }

void Station::showReceiverLine(std::string_view text) { shown_.receiverLine = text; }

void Station::showProgress(int percent, std::string text) {
  shown_.progress = percent;
  shown_.progressText = std::move(text);
}

void Station::RequestTestpointChannel(int channel) {
  // The light-curve window's caption looks the channel's frequency up.
  if (channel >= 0 && channel < program.channelsPerSweep) program.testpointChannel = channel;
  publishStatus();
}

void Station::RequestProgram(std::string_view name) {
  config.frqfile = name;
  config.frqFolder.clear();
  HostMessage("$HST:Automatic frequencyfile sel.");
  loader.RequestProgramLoad();
}

bool Station::isProgramLoaderIdle() const { return !loader.loadRequested && loader.loaderStep == 0; }

void Station::fillInfoPanel() {
  const int channels = program.channelsPerSweep;
  const int sweeps = std::max(1, program.sweepsPerSecond.load());
  shown_.programLine = FormatText("Filename frequency program: %s", config.frqfile.c_str());
  shown_.channelsLine = FormatText("Number of channels per sweep: %u", unsigned(channels));
  shown_.sweepsLine = FormatText("Number of sweeps per second: %u", unsigned(sweeps));
  shown_.resolutionLine = FormatText("Resolution in time domain: %6.1fmsec", 1000.0 / sweeps);
  shown_.focusLine = FormatText("Code FPU (focal plane unit): %u", config.focuscode.load());
  const double pixelTime = 1000.0 / sweeps / std::max(1, channels);
  const unsigned clockHz = unsigned(channels) * unsigned(sweeps);
  static const char* const kClockSource[] = {"software", "internal quartz", "external 1MHz"};
  const char* source = config.clocksource <= 2 ? kClockSource[config.clocksource] : "an unknown clock source";
  shown_.pixelTimeLine = FormatText("Measurement time per pixel: %6.2fmsec (clock = %uHz derived from %s)",
                                    pixelTime, clockHz, source);
  shown_.logFileLine = "Actual logfile: " + hostLog.logPath();
  shown_.dateText = clockSnapshot.dateText;
  publishStatus();
}

void Station::RequestClose() {
  if (closed_) return;
  closed_ = true;
  TakeClockSnapshot(clock, clockSnapshot);  // the main timer may have been off for a while
  timers_.stop(TimerId::Main);
  timers_.stop(TimerId::AutoRestart);
  timers_.stop(TimerId::PowerOnStart);
  timers_.stop(TimerId::ReceiverWatchdog);
  // Samples held since the last file, and those still waiting in the receive
  // ring since the last decoder pass, are written as a last file, as a stop
  // would: closing the station must not lose what was recorded.
  if (measurement.isAcquiring()) DecodeReceiveRing();
  settleHeldSamples();
  link.ClosePort();
  quicklook.finish();
  loader.StopLoader();
  if (archive_) archive_->stop();  // a transfer in progress is cut short; its file stays queued
  gui.drain();  // what the loader said before it ended comes first
  HostMessage("$HST:All threads terminated");
  HostMessage("$HST:This application closed");
  hostLog.CloseHostLog();
  buffers.ReleaseAll();
  window.quit(exitStatus_);
}

void Station::endAfterFault() {
  exitStatus_ = 1;
  RequestClose();
}

void Station::CloseOverdueBoxes() {
  // The main timer may be off (a silent receiver): the log's time moves on here.
  TakeClockSnapshot(clock, clockSnapshot);
  boxes.Expire();
}

void Station::MessageBoxAnswered(int id) {
  boxes.Answered(id);
  publishStatus();
}
