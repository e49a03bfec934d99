#include "station/program_loader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/format_text.h"
#include "config/line_scanner.h"
#include "config/program_files.h"
#include "receiver/receiver_commands.h"

ProgramLoader::ProgramLoader(const SettingsSnapshot& settings, OperatingState& operating, FrequencyProgram& program,
                             CalibrationTable& calibration, MeasurementBuffers& buffers, CommandSink& sink,
                             HostLog& host, GuiQueue& gui, StationWindow& window, StationStatus& shown,
                             std::function<void()> fillInfoPanel, std::function<void()> enablePowerOnStart,
                             PacingSleep pause)
    : settings_(settings),
      operating_(operating),
      program_(program),
      calibration_(calibration),
      buffers_(buffers),
      sink_(sink),
      host_(host),
      gui_(gui),
      window_(window),
      shown_(shown),
      fillInfoPanel_(std::move(fillInfoPanel)),
      enablePowerOnStart_(std::move(enablePowerOnStart)),
      pause_(std::move(pause)) {}

ProgramLoader::~ProgramLoader() {
  if (running()) StopLoader();
}

void ProgramLoader::InitLoader() {
  loadRequested = false;
  operating_.setTestpointChannel(1);
  program_.lightcurveChannelCount = 0;
  program_.lightcurveChannels.fill(LightcurveChannel{});
}

void ProgramLoader::RequestProgramLoad() { loadRequested = true; }

void ProgramLoader::StopLoader() {
  terminate();
  // A loader waiting for the GUI thread (or about to) is released: the GUI
  // thread is busy right here and will not serve it any more.
  gui_.cancelWaiters();
  waitFor();
}

void ProgramLoader::Execute() {
  while (sleepFor(kPollPeriod)) LoaderStep();
}

void ProgramLoader::LoaderStep() {
  switch (loaderStep.load()) {
    case 0: TakeRequest(); break;
    case 1: LoadProgram(); break;
    case 2: FinishLoad(); break;
  }
}

void ProgramLoader::TakeRequest() {
  if (!loadRequested) return;
  // Busy before the request is cleared: whoever sees neither a request nor
  // a busy loader knows that every load asked for so far has ended.
  loaderStep = 1;
  loadRequested = false;
  // Samples still held for a file belong to the program in force; they are
  // written before the load changes the sweep geometry and the buffer.
  if (settleHeldSamples) gui_.runAndWait(settleHeldSamples);
  loadSettings_ = settings_.share();
  hadProgram_ = programLoaded;
  lightcurveChannelsInForce_ = program_.lightcurveChannelCount;
  programLoaded = false;
  program_.lightcurveChannelCount = 0;
}

void ProgramLoader::LoadProgram() {
  showStatus([](StationStatus&) {});  // no program while it loads
  const ProgramLocation taken = operating_.program();
  loading_ = taken;
  const ProgramReadReport report = ReadFrequencyProgram(loading_, program_, [this](int k) { DownloadChannel(k); });
  operating_.replaceProgram(taken, loading_);
  if (report.testpointChannel) operating_.setTestpointChannel(*report.testpointChannel);
  programPath_ = report.path;
  for (const std::string& cut : report.cuts) host_.HostMessage(LogLevel::kWarning, cut);
  for (const std::string& channel : report.refusedChannels) host_.HostMessage(LogLevel::kWarning, channel);
  if (!report.unreadable.empty()) host_.HostMessage(LogLevel::kError, report.unreadable);
  if (!report.ignoredMarksMessage.empty()) host_.HostMessage(LogLevel::kWarning, report.ignoredMarksMessage);
  if (!report.rejection.empty()) host_.HostMessage(LogLevel::kError, report.rejection);
  if (report.opened) {
    loaderStep = 2;
    return;
  }
  // The box does not hold the loader up.
  if (showBox) gui_.post([this] { showBox(LogLevel::kWarning, "Frequencyfile not available", "Warning!"); });
  KeepProgramInForce();
}

void ProgramLoader::KeepProgramInForce() {
  // Nothing was sent to the receiver: it still holds the program in force.
  // Its name comes back unless a newer selection has replaced the failed one.
  if (hadProgram_) {
    operating_.replaceProgram(loading_, inForce_);
    program_.lightcurveChannelCount = lightcurveChannelsInForce_;
    host_.HostMessage(LogLevel::kWarning, FormatText("$HST:Frequency program %s kept", inForce_.path().c_str()));
    programLoaded = true;
    showStatus([](StationStatus&) {});
  } else {
    host_.HostMessage(LogLevel::kWarning, "$HST:No frequency program loaded, measurements stay stopped");
  }
  loaderStep = 0;
}

void ProgramLoader::FinishLoad() {
  host_.HostMessage(LogLevel::kInfo, FormatText("$HST:File %s read", programPath_.c_str()));
  ReadCalibration();

  host_.HostMessage(LogLevel::kInfo, "$HST:Plot buffer erased...");
  // The new program's light-curve rows start afresh: sums of the channels
  // of the program before would otherwise fill its first row.
  gui_.runAndWait([&buffers = buffers_] {
    buffers.ClearDisplayRings();
    buffers.lightcurve.Clear();
  });

  host_.HostMessage(LogLevel::kInfo, "$HST:Parametrisation RCU");
  Parameterise(sink_, SweepParameters{loadSettings_->agclevel, program_.channelsPerSweep, program_.sweepsPerSecond,
                                      loadSettings_->clocksource});

  SizeSpectrogram();
  if (fillInfoPanel_) gui_.post(fillInfoPanel_);

  ++loadsFinished;
  inForce_ = loading_;
  programLoaded = true;
  loaderStep = 0;
  showStatus([](StationStatus& status) { status.programButtonText = "Select frequencyfile"; });
  program_.tunerFrequency.fill(0.0f);

  if (autostart_.exchange(0) > 0 && enablePowerOnStart_) gui_.post(enablePowerOnStart_);
}

void ProgramLoader::ReadCalibration() {
  const CalibrationReadReport report = ReadCalibrationFile(loading_, program_, calibration_);
  for (const std::string& cut : report.cuts) host_.HostMessage(LogLevel::kWarning, cut);
  std::string line;
  if (report.found) {
    host_.HostMessage(LogLevel::kInfo, FormatText("$HST:File %s read", report.path.c_str()));
    line = "Filename calibration file: " + report.fileName;
  } else {
    host_.HostMessage(LogLevel::kWarning, "$HST:No calibration file found");
    line = "Filename calibration file: not available";
  }
  showStatus([line](StationStatus& status) { status.calibrationLine = line; });
}

void ProgramLoader::SizeSpectrogram() {
  const auto channels = static_cast<std::uint64_t>(std::max<std::int32_t>(program_.channelsPerSweep, 1));
  const std::uint64_t asked = static_cast<std::uint64_t>(std::max<std::int32_t>(program_.sweepsPerSecond, 0)) *
                              loadSettings_->filetime;
  const std::uint64_t columns = std::min<std::uint64_t>(asked, kMaxSpectrogramBytes / channels);
  if (columns < asked) {
    host_.HostMessage(LogLevel::kWarning, FormatText("$HST:Spectrogram buffer limited to %llu sweeps per file",
                                                         static_cast<unsigned long long>(columns)));
  }
  gui_.runAndWait([&buffers = buffers_, columns, bytes = static_cast<std::size_t>(channels * columns)] {
    buffers.columnsPerFile = static_cast<std::int32_t>(columns);
    buffers.AllocateSpectrogram(bytes);
  });
}

void ProgramLoader::DownloadChannel(int k) {
  const float tuner = program_.tunerFrequency[static_cast<std::size_t>(k - 1)];
  // In double precision the sum and the division by the step are exact, so
  // the divider is the one the tuner's 62.5 kHz raster gives.
  const double divider =
      std::trunc((static_cast<double>(tuner) + static_cast<double>(intermediateFrequency.load())) / kTunerStep);
  ShowProgress(k);
  if (!(divider >= 0.0 && divider <= kMaxDivider)) {
    host_.HostMessage(LogLevel::kWarning,
                      FormatText("$HST:Channel %d (%.4f MHz) is beyond the tuner's range and was not sent", k,
                                 static_cast<double>(tuner)));
    return;
  }
  const auto d = static_cast<unsigned>(divider);
  const unsigned control = chargePumpTuner && loadSettings_->chargepump <= 0 ? kControlByteLowCurrent : kControlByte;
  const unsigned band = tuner <= StationConfig::kBand1Limit ? 1 : tuner <= StationConfig::kBand2Limit ? 2 : 4;
  sink_.Send(ChannelDownloadCommand(k, d / 256, d % 256, control, band));
  pause_(kChannelPause);
  if (!ackSeen.exchange(false)) pause_(kChannelPause);
}

void ProgramLoader::ShowProgress(int k) {
  const double percent = static_cast<double>(k) / program_.channelsPerSweep * 100.0;
  const int position = static_cast<int>(percent);
  showStatus([&window = window_, position, yield = FormatText("Yield =%4.0f%%", percent)](StationStatus& status) {
    status.progress = position;
    if (!window.isMainWindowVisible()) return;
    // The percentage is refreshed every fourth step; the button turns like a spinner.
    static constexpr const char* kSpinner[] = {"Loading - ", "Loading \\ ", "Loading | ", "Loading / "};
    if (position % 4 == 0) status.progressText = yield;
    status.programButtonText = kSpinner[position % 4];
  });
}

void ProgramLoader::showStatus(std::function<void(StationStatus&)> edit) {
  gui_.post([this, edit = std::move(edit)] {
    edit(shown_);
    if (statusChanged) statusChanged();
  });
}

void ProgramLoader::SelectProgramFile(const std::filesystem::path& chosen) {
  ProgramLocation location;
  location.name.assign(ToUpperAscii(chosen.filename().string()));
  std::string folder = chosen.parent_path().string();
  if (!folder.empty() && folder.back() != std::filesystem::path::preferred_separator) {
    folder += std::filesystem::path::preferred_separator;
  }
  location.folder.assign(folder);
  operating_.setProgram(location);
  host_.HostMessage(LogLevel::kInfo, "$HST:Manual frequencyfile sel.");
  RequestProgramLoad();
}
