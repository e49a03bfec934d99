#include "station/station.h"

#include <filesystem>

#include "base/version.h"
#include "base/format_text.h"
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
      link(services.sleep),
      loader(config, program, calibration, buffers, link, hostLog, services.gui, services.window,
             [this] { fillInfoPanel(); }, [this] { enablePowerOnStart(); }, services.sleep),
      measurement(*this),
      decoder(*this),
      services_(std::move(services)) {
  loader.settleHeldSamples = [this] { settleHeldSamples(); };
}

Station::~Station() {
  // A station torn down without its close sequence (a failed start) still
  // ends both threads before the buffers they share go away.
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
  RadioButton1Click();

  link.start();
  services_.sleep(std::chrono::milliseconds(200));
  if (link.OpenPort(config.rxcomport.view())) {
    window.setCaption(Widget::Label5, std::string(SerialLink::kOpenText));
  } else {
    window.setCaption(Widget::Label5, std::string(SerialLink::kOpenFailedText));
    window.showMessage("Check COM-port/USB-adapter", "Serial port is not responding");
    link.ClosePort();
    window.quit();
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
  // A folder box opened by this read runs its own event loop, in which the
  // main timer may come here again; one open read at a time is enough.
  if (readingConfig_) return;
  readingConfig_ = true;

  ParseStationConfig(kStationFile, config, atStartup);
  if (atStartup && config.priority >= 1 && config.priority <= 3 && services_.applyPriority) {
    const std::string error = services_.applyPriority(config.priority);
    if (!error.empty()) {
      pendingPriorityReport_ = FormatText("$HST:Priority class %u refused: %s", config.priority, error.c_str());
    }
  }
  checkFolders();
  if (atStartup) {
    buffers.AllocateDisplayRings();
  } else if (config.agclevel != agclevelSent) {
    link.Send(GainCommand(config.agclevel));
    agclevelSent = config.agclevel;
  }
  window.setCaption(Widget::MainForm, FormatText("Mervane Radiospectrometer  %s", config.titlecomment.c_str()));
  window.setCaption(Widget::Application, FormatText("Mervane  %s", config.titlecomment.c_str()));
  readingConfig_ = false;
}

void Station::checkFolders() {
  struct Folder {
    FixedText<120>& path;
    const char* caption;
  };
  const Folder folders[] = {{config.logpath, "Logfile path error"},
                            {config.datapath, "Datafile path error"},
                            {config.lcpath, "Light curve path error"},
                            {config.ovspath, "Spectral overview path error"}};
  for (const Folder& folder : folders) {
    if (FolderExists(folder.path.view())) continue;
    folder.path.clear();
    window.showMessage("Path does not exist", folder.caption);
  }
}

void Station::TimerTimer() {
  TakeClockSnapshot(clock, clockSnapshot);
  if (firstTick) {
    previousHours = clockSnapshot.decimalHours;
    firstTick = false;
    loader.RequestProgramLoad();
  }
  // The next phase is set before this one runs: a message box opened here
  // runs its own event loop, in which the following ticks must go on with
  // the other phases (the receiver keeps being served).
  const int phase = timerPhase;
  timerPhase = (phase + 1) % 3;
  switch (phase) {
    case 0:
      window.setCaption(Widget::Label1, "Time: " + clockSnapshot.timeText);
      measurement.StepMeasurement();
      decoder.DecodeReceiveRing();
      break;
    case 1: {
      if (clockSnapshot.decimalHours - previousHours < 0) midnightRollover();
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

void Station::OverviewClick() {}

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
  window.setEnabled(Widget::Timer, false);
  window.setEnabled(Widget::Timer1, false);
  window.setEnabled(Widget::Timer2, false);
  window.setEnabled(Widget::Timer3, false);
  // Samples held since the last file are written as a last file, as a stop
  // would: closing the station must not lose what was recorded.
  settleHeldSamples();
  link.ClosePort();
  loader.StopLoader();
  gui.drain();  // what the loader said before it ended comes first
  HostMessage("$HST:All threads terminated");
  HostMessage("$HST:This application closed");
  hostLog.CloseHostLog();
  buffers.ReleaseAll();
  window.quit();
}
