#include "station/station.h"

#include <filesystem>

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
      boxes(services.window, services.clock, hostLog),
      link(services.sleep),
      loader(config, program, calibration, buffers, link, hostLog, services.gui, services.window,
             [this] { fillInfoPanel(); }, [this] { enablePowerOnStart(); }, services.sleep),
      measurement(*this),
      decoder(*this),
      scheduler(*this),
      quicklook([this](std::string_view text) { hostLog.HostMessage(text); }),
      services_(std::move(services)),
      watched_{{config.logpath, "Logfile path error", {}},
               {config.datapath, "Datafile path error", {}},
               {config.lcpath, "Light curve path error", {}},
               {config.ovspath, "Spectral overview path error", {}}} {
  loader.settleHeldSamples = [this] { settleHeldSamples(); };
  loader.showBox = [this](std::string_view text, std::string_view caption) { boxes.Show(text, caption); };
  writeLightcurveRow = [this] { lightcurveRowDue(); };
  writeOverviewLine = [this](std::string_view message) { WriteOverviewLine(message); };
  closeOverviewFiles = [this] { overviewFiles.Close(); };
  consultSchedule = [this] {
    scheduler.ReadSchedule();
    scheduler.ScheduleNext();
  };
}

Station::~Station() {
  // A station torn down without its close sequence (a failed start) still
  // ends its threads before the buffers they share go away.
  if (uploader) uploader->stop();
  link.terminate();
  link.waitFor();
  loader.StopLoader();
}

void Station::Construct() {
  ReadStationConfig(true);
  window.setEnabled(Widget::Timer1, false);
  window.setEnabled(Widget::Timer, false);
  hostLog.OpenHostLog();
  HostMessage("$HST:Application just created");
  HostMessage(FormatText("$HST:%s", kVersionText));
  HostMessage("$HST:Configurationfile read");
  if (!pendingPriorityReport_.empty()) HostMessage(pendingPriorityReport_);
  StartUploads();
  RadioButton1Click();

  link.start();
  services_.sleep(std::chrono::milliseconds(200));
  if (link.OpenPort(config.rxcomport.view())) {
    window.setCaption(Widget::Label5, std::string(SerialLink::kOpenText));
  } else {
    window.setCaption(Widget::Label5, std::string(SerialLink::kOpenFailedText));
    boxes.Show("Check COM-port/USB-adapter", "Serial port is not responding", config.rxcomport.view(),
               [this] { endAfterFault(); });
  }
  window.setEnabled(Widget::Timer, true);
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
  window.setEnabled(Widget::Timer3, true);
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
  window.setCaption(Widget::MainForm, FormatText("Mervane Radiospectrometer  %s", config.titlecomment.c_str()));
  window.setCaption(Widget::Application, FormatText("Mervane  %s", config.titlecomment.c_str()));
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

void Station::TimerTimer() {
  TakeClockSnapshot(clock, clockSnapshot);
  if (firstTick) {
    previousHours = clockSnapshot.decimalHours;
    firstTick = false;
    loader.RequestProgramLoad();
  }
  const int phase = timerPhase;
  timerPhase = (phase + 1) % 3;
  switch (phase) {
    case 0:
      window.setCaption(Widget::Label1, "Time: " + clockSnapshot.timeText);
      measurement.StepMeasurement();
      decoder.DecodeReceiveRing();
      WatchOverview();
      break;
    case 1: {
      // The clock passed midnight or was set back; or the log is of another
      // day, as when it was opened in the last moment before midnight.
      if (clockSnapshot.decimalHours - previousHours < 0 || hostLog.isFromAnotherDay(clockSnapshot)) {
        midnightRollover();
      }
      previousHours = clockSnapshot.decimalHours;
      const bool readDue = configPassCounter % 20 == 0;
      ++configPassCounter;
      if (readDue) ReadStationConfig(false);
      break;
    }
    default:
      if (automaticOperation && consultSchedule) consultSchedule();
      break;
  }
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
}

void Station::StartUploads() {
  if (config.uploadurl.view().empty()) return;
  const auto now = [] { return std::chrono::system_clock::now(); };
  const auto report = [this](std::string_view text) { hostLog.HostMessage(text); };
  uploadOutbox = std::make_unique<UploadOutbox>(kOutboxFolder, now);
  for (const std::string& entry : uploadOutbox->unreadableEntries()) {
    HostMessage("$HST:Upload outbox entry " + entry + " cannot be read and was left alone");
  }
  uploader = std::make_unique<ArchiveUploader>(
      *uploadOutbox, ArchiveSettings{config.uploadurl.str(), config.uploadnetrc.str()}, UploadPacing{}, report, now);
  if (const std::string refusal = RefuseArchiveUrl(config.uploadurl.str()); !refusal.empty()) {
    hostLog.Alert(FormatText("$HST:[uploadurl] not used: %s; files are queued in %s/ until it is mended",
                             refusal.c_str(), kOutboxFolder));
    return;
  }
  CheckNetrcFile(config.uploadnetrc.str(), report);
  uploader->start();
}

void Station::FileComplete(const std::string& path) {
  if (!uploadOutbox) return;
  if (const std::string failure = uploadOutbox->enqueue(path); !failure.empty()) {
    HostMessage(FormatText("$HST:%s not queued for the archive: %s", path.c_str(), failure.c_str()));
  }
}

std::optional<UploadStats> Station::uploadStats() const {
  if (!uploader) return std::nullopt;
  return uploader->stats();
}

void Station::settleHeldSamples() {
  if ((measurement.acquiring || measurement.flushRequested) && buffers.holdsSamples()) decoder.CompleteFile();
}

void Station::ClearDisplayRings() { buffers.ClearDisplayRings(); }

void Station::Parameterise() {
  ::Parameterise(link, SweepParameters{config.agclevel, program.channelsPerSweep, program.sweepsPerSecond,
                                       config.clocksource});
}

void Station::StartButtonClick() { measurement.MainState = 2; }
void Station::StopButtonClick() { measurement.MainState = 5; }

void Station::EEPROMButtonClick(const std::optional<std::filesystem::path>& chosen) {
  if (chosen) loader.SelectProgramFile(*chosen);
}

void Station::fillInfoPanel() {
  const int channels = program.channelsPerSweep;
  const int sweeps = std::max(1, program.sweepsPerSecond.load());
  window.setCaption(Widget::InfoLabel1, FormatText("Filename frequency program: %s", config.frqfile.c_str()));
  window.setCaption(Widget::InfoLabel2, FormatText("Number of channels per sweep: %u", unsigned(channels)));
  window.setCaption(Widget::InfoLabel3, FormatText("Number of sweeps per second: %u", unsigned(sweeps)));
  window.setCaption(Widget::InfoLabel4, FormatText("Resolution in time domain: %6.1fmsec", 1000.0 / sweeps));
  window.setCaption(Widget::InfoLabel12, FormatText("Code FPU (focal plane unit): %u", config.focuscode.load()));
  const double pixelTime = 1000.0 / sweeps / std::max(1, channels);
  const unsigned clockHz = unsigned(channels) * unsigned(sweeps);
  static const char* const kClockSource[] = {"software", "internal quartz", "external 1MHz"};
  const char* source = config.clocksource <= 2 ? kClockSource[config.clocksource] : "an unknown clock source";
  window.setCaption(Widget::InfoLabel5,
                    FormatText("Measurement time per pixel: %6.2fmsec (clock = %uHz derived from %s)", pixelTime,
                           clockHz, source));
  window.setCaption(Widget::InfoLabel6, "Actual logfile: " + hostLog.logPath());
  window.setCaption(Widget::Label2, clockSnapshot.dateText);
}

void Station::FormClose() {
  if (closed_) return;
  closed_ = true;
  TakeClockSnapshot(clock, clockSnapshot);  // the main timer may have been off for a while
  window.setEnabled(Widget::Timer, false);
  window.setEnabled(Widget::Timer1, false);
  window.setEnabled(Widget::Timer2, false);
  window.setEnabled(Widget::Timer3, false);
  // Samples held since the last file, and those still waiting in the receive
  // ring since the last decoder pass, are written as a last file, as a stop
  // would: closing the station must not lose what was recorded.
  if (measurement.acquiring) decoder.DecodeReceiveRing();
  settleHeldSamples();
  link.ClosePort();
  quicklook.finish();
  loader.StopLoader();
  if (uploader) uploader->stop();  // a transfer in progress is cut short; its file stays queued
  gui.drain();  // what the loader said before it ended comes first
  HostMessage("$HST:All threads terminated");
  HostMessage("$HST:This application closed");
  hostLog.CloseHostLog();
  buffers.ReleaseAll();
  window.quit(exitStatus_);
}

void Station::endAfterFault() {
  exitStatus_ = 1;
  FormClose();
}

void Station::BoxTimerTimer() {
  // The main timer may be off (a silent receiver): the log's time moves on here.
  TakeClockSnapshot(clock, clockSnapshot);
  boxes.Expire();
}

void Station::MessageBoxAnswered(int id) { boxes.Answered(id); }
