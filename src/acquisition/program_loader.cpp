#include "acquisition/program_loader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/format_text.h"
#include "config/line_scanner.h"
#include "config/program_files.h"
#include "receiver/receiver_commands.h"

ProgramLoader::ProgramLoader(const SettingsSnapshot& settings, OperatingState& operating, CommandSink& receiver,
                             HostLog& host, StationQueue& queue, ProgramHandover& handover,
                             ProgramLoaderEvents& events, ShowBox showBox, PacingSleep pause)
    : settings_(settings),
      operating_(operating),
      receiver_(receiver),
      host_(host),
      queue_(queue),
      handover_(handover),
      events_(events),
      showBox_(std::move(showBox)),
      pause_(std::move(pause)) {}

ProgramLoader::~ProgramLoader() {
  if (running()) StopLoader();
}

void ProgramLoader::InitLoader() {
  requested_ = false;
  operating_.setTestpointChannel(1);
}

void ProgramLoader::StopLoader() {
  terminate();
  // A loader waiting for the station's thread (or about to) is released: that
  // thread is busy right here and will not serve it any more.
  queue_.cancelWaiters();
  waitFor();
}

void ProgramLoader::RequestProgramLoad() {
  requested_ = true;
  wake();
}

void ProgramLoader::Execute() {
  while (sleepBeforeNextStep()) LoaderStep();
}

bool ProgramLoader::sleepBeforeNextStep() {
  // A request made after this test wakes the sleep below; one made before it
  // is taken after a step period, as a request made during a load.
  if (isIdle()) return sleepUntilWoken();
  return sleepFor(kStepPeriod);
}

void ProgramLoader::LoaderStep() {
  switch (step_.load()) {
    case Step::Idle: TakeRequest(); break;
    case Step::Loading: LoadProgram(); break;
    case Step::Finishing: FinishLoad(); break;
  }
}

void ProgramLoader::tell(std::function<void(ProgramLoaderEvents&)> event) {
  queue_.post([&events = events_, event = std::move(event)] { event(events); });
}

void ProgramLoader::handOver(std::function<void(ProgramHandover&)> handover) {
  queue_.runAndWait([&to = handover_, handover = std::move(handover)] { handover(to); });
}

void ProgramLoader::TakeRequest() {
  if (!requested_) return;
  // Busy before the request is cleared: whoever sees neither a request nor
  // a busy loader knows that every load asked for so far has ended.
  step_ = Step::Loading;
  requested_ = false;
  // Samples still held for a file belong to the program in force; they are
  // written before the load changes the sweep geometry and the buffer.
  handOver([](ProgramHandover& to) { to.loadStarting(); });
  loadSettings_ = settings_.share();
  hadProgram_ = programInForce_;
  lightcurveChannelsInForce_ = program_.lightcurveChannelCount;
  programInForce_ = false;
  program_.lightcurveChannelCount = 0;
}

void ProgramLoader::LoadProgram() {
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
    step_ = Step::Finishing;
    return;
  }
  // The box does not hold the loader up.
  queue_.post([&show = showBox_] { show(LogLevel::kWarning, "Frequencyfile not available", "Warning!"); });
  KeepProgramInForce();
}

void ProgramLoader::KeepProgramInForce() {
  // Nothing was sent to the receiver: it still holds the program in force.
  // Its name comes back unless a newer selection has replaced the failed one.
  if (hadProgram_) {
    operating_.replaceProgram(loading_, inForce_);
    program_.lightcurveChannelCount = lightcurveChannelsInForce_;
    host_.HostMessage(LogLevel::kWarning, FormatText("$HST:Frequency program %s kept", inForce_.path().c_str()));
    programInForce_ = true;
    handOver([](ProgramHandover& to) { to.programKept(); });
  } else {
    host_.HostMessage(LogLevel::kWarning, "$HST:No frequency program loaded, measurements stay stopped");
  }
  step_ = Step::Idle;
}

void ProgramLoader::FinishLoad() {
  host_.HostMessage(LogLevel::kInfo, FormatText("$HST:File %s read", programPath_.c_str()));
  ReadCalibration();

  // The station clears the display rings and the light-curve sums as it
  // takes the program: the new program's rows start afresh.
  host_.HostMessage(LogLevel::kInfo, "$HST:Plot buffer erased...");

  host_.HostMessage(LogLevel::kInfo, "$HST:Parametrisation RCU");
  Parameterise(receiver_, SweepParameters{loadSettings_->agclevel, program_.channelsPerSweep,
                                          program_.sweepsPerSecond, loadSettings_->clocksource});

  program_.tunerFrequency.fill(0.0f);
  auto loaded = std::make_shared<LoadedProgram>();
  loaded->program = program_;
  loaded->calibration = calibration_;
  SizeSpectrogram(*loaded);
  handOver([loaded](ProgramHandover& to) { to.programLoaded(*loaded); });

  ++loadsFinished_;
  inForce_ = loading_;
  programInForce_ = true;
  step_ = Step::Idle;
  tell([](ProgramLoaderEvents& events) { events.loadFinished(); });

  if (autostart_.exchange(0) > 0) queue_.post([&to = handover_] { to.powerOnStartDue(); });
}

void ProgramLoader::ReadCalibration() {
  const CalibrationReadReport report = ReadCalibrationFile(loading_, program_, calibration_);
  for (const std::string& cut : report.cuts) host_.HostMessage(LogLevel::kWarning, cut);
  std::string line;
  if (report.found) {
    host_.HostMessage(LogLevel::kInfo, FormatText("$HST:File %s read", report.path.c_str()));
    line = "Filename calibration file: " + report.fileName;
  } else if (!report.refusal.empty()) {
    host_.HostMessage(LogLevel::kWarning, FormatText("$HST:Calibration file %s %s", report.path.c_str(),
                                                     report.refusal.c_str()));
    line = "Filename calibration file: not available";
  } else {
    host_.HostMessage(LogLevel::kWarning, "$HST:No calibration file found");
    line = "Filename calibration file: not available";
  }
  tell([line](ProgramLoaderEvents& events) { events.calibrationShown(line); });
}

void ProgramLoader::SizeSpectrogram(LoadedProgram& loaded) {
  const auto channels = static_cast<std::uint64_t>(std::max<std::int32_t>(program_.channelsPerSweep, 1));
  const std::uint64_t asked = static_cast<std::uint64_t>(std::max<std::int32_t>(program_.sweepsPerSecond, 0)) *
                              loadSettings_->filetime;
  const std::uint64_t columns = std::min<std::uint64_t>(asked, kMaxSpectrogramBytes / channels);
  if (columns < asked) {
    host_.HostMessage(LogLevel::kWarning, FormatText("$HST:Spectrogram buffer limited to %llu sweeps per file",
                                 static_cast<unsigned long long>(columns)));
  }
  loaded.columnsPerFile = static_cast<std::int32_t>(columns);
  loaded.spectrogramBytes = static_cast<std::size_t>(channels * columns);
}

void ProgramLoader::DownloadChannel(int k) {
  const float tuner = program_.tunerFrequency[static_cast<std::size_t>(k - 1)];
  // In double precision the sum and the division by the step are exact, so
  // the divider is the one the tuner's 62.5 kHz raster gives.
  const double divider =
      std::trunc((static_cast<double>(tuner) + static_cast<double>(intermediateFrequency_.load())) / kTunerStep);
  ShowProgress(k);
  if (!(divider >= 0.0 && divider <= kMaxDivider)) {
    host_.HostMessage(LogLevel::kWarning, FormatText("$HST:Channel %d (%.4f MHz) is beyond the tuner's range and was not sent", k,
                                 static_cast<double>(tuner)));
    return;
  }
  const auto d = static_cast<unsigned>(divider);
  const unsigned control = chargePumpTuner_ && loadSettings_->chargepump <= 0 ? kControlByteLowCurrent : kControlByte;
  const unsigned band = tuner <= StationConfig::kBand1Limit ? 1 : tuner <= StationConfig::kBand2Limit ? 2 : 4;
  receiver_.Send(ChannelDownloadCommand(k, d / 256, d % 256, control, band));
  pause_(kChannelPause);
  if (!acknowledged_.exchange(false)) pause_(kChannelPause);
}

void ProgramLoader::ShowProgress(int k) {
  const double percent = static_cast<double>(k) / program_.channelsPerSweep * 100.0;
  const int position = static_cast<int>(percent);
  // The percentage is refreshed every fourth step; the button turns like a spinner.
  static constexpr const char* kSpinner[] = {"Loading - ", "Loading \\ ", "Loading | ", "Loading / "};
  std::string yield = position % 4 == 0 ? FormatText("Yield =%4.0f%%", percent) : std::string();
  tell([position, yield = std::move(yield), button = kSpinner[position % 4]](ProgramLoaderEvents& events) {
    events.downloadProgress(position, yield, button);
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
