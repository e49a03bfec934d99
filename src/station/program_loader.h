#pragma once
// The frequency-program loader, a worker thread of its own.
//
// A load reads the program file and downloads every channel's tuner setting
// to the receiver (paced by short pauses), reads the calibration file, clears
// the display rings and the light-curve sums, parameterises the receiver for
// the new sweep, sizes the spectrogram buffer and finally declares the
// program loaded. A program that cannot be read (missing, unopenable,
// without a sweep geometry) is never loaded: nothing goes to the receiver
// and the program loaded before stays in force, or, without one, no program
// is loaded. The thread polls for requests every 20 ms; a request made while
// a load runs is taken as one further load once the current one has ended.
//
// Owns the load state below. Threads:
//  - the loader thread runs Execute, hence LoaderStep (tests call LoaderStep
//    directly, on the thread that owns the GuiQueue);
//  - the GUI thread calls InitLoader, RequestProgramLoad, SelectProgramFile
//    and StopLoader, reads programLoaded and loadsFinished, and (the
//    stream decoder) sets ackSeen, intermediateFrequency and chargePumpTuner.
// The loader never touches the shown status or the window itself: every
// change is a task posted to the GuiQueue, and both are used only inside them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "base/gui_queue.h"
#include "station/host_log.h"
#include "station/measurement_buffers.h"
#include "station/operating_state.h"
#include "station/station_window.h"
#include "config/frequency_program.h"
#include "config/settings_snapshot.h"
#include "receiver/command_sink.h"
#include "base/worker_thread.h"

class ProgramLoader : public WorkerThread {
 public:
  using PacingSleep = std::function<void(std::chrono::milliseconds)>;

  static constexpr std::chrono::milliseconds kPollPeriod{20};
  // After each channel command; once more when the receiver has not
  // acknowledged the command by then.
  static constexpr std::chrono::milliseconds kChannelPause{6};
  static constexpr double kTunerStep = 0.0625;  // MHz per divider step of the tuner's PLL
  static constexpr unsigned kMaxDivider = 65535;  // the divider is sent as two bytes
  static constexpr unsigned kControlByte = 198;
  static constexpr unsigned kControlByteLowCurrent = 134;  // charge-pump tuner with chargepump <= 0
  // The spectrogram buffer is never made larger than this; a larger sweep
  // geometry times filetime gets fewer sweeps per file (the decoder ends a
  // file when the buffer is full).
  static constexpr std::size_t kMaxSpectrogramBytes = std::size_t{64} << 20;

  ProgramLoader(const SettingsSnapshot& settings, OperatingState& operating, FrequencyProgram& program,
                CalibrationTable& calibration, MeasurementBuffers& buffers, CommandSink& sink, HostLog& host,
                GuiQueue& gui, StationWindow& window, StationStatus& shown, std::function<void()> fillInfoPanel,
                std::function<void()> enablePowerOnStart, PacingSleep pause);
  ~ProgramLoader() override;

  // Clears the request flag and the light-curve channel table; the test
  // point becomes sweep position 1.
  void InitLoader();
  // The next load that puts a program in force starts the power-on
  // measurement when `autostart` > 0 ([autostart], armed at every read of
  // the station file).
  void ArmAutostart(std::int32_t autostart) { autostart_ = autostart; }
  std::int32_t armedAutostart() const { return autostart_; }
  // Never blocks; requests made during a load merge into one further load.
  void RequestProgramLoad();
  // Ends the thread and waits for it: the step in progress runs to its end,
  // except that a wait for the message box is released. GUI thread.
  void StopLoader();
  // One step of the load: idle (take a request), loading (read the program
  // and download it), finishing (calibration, buffers, parameters, windows).
  void LoaderStep();
  // The file chosen in the "frequencyfile|frq*.cfg" dialog: it becomes the
  // program (name in upper case, folder as chosen) and a load is requested.
  // GUI thread.
  void SelectProgramFile(const std::filesystem::path& chosen);

  std::atomic<bool> loadRequested{false};
  std::atomic<int> loaderStep{0};  // 0 idle, 1 loading, 2 finishing
  std::atomic<bool> programLoaded{false};
  std::atomic<float> intermediateFrequency{37.7f};  // MHz, of the receiver's tuner
  std::atomic<bool> chargePumpTuner{false};         // the receiver reported a charge-pump tuner
  std::atomic<bool> ackSeen{false};                 // the receiver acknowledged a command
  std::atomic<std::uint32_t> loadsFinished{0};      // counts the loads that put a program in force

  // Run on the GUI thread when a request is taken, before anything changes:
  // the station writes out samples it still holds for the current file.
  std::function<void()> settleHeldSamples;
  // Run on the GUI thread to show a message box (level, text, caption)
  // without waiting for its answer.
  std::function<void(LogLevel, std::string_view, std::string_view)> showBox;
  // Run on the GUI thread after the loader changed the shown status or
  // whether a program is loaded.
  std::function<void()> statusChanged;

 protected:
  void Execute() override;

 private:
  void TakeRequest();
  void LoadProgram();
  // After a program that cannot be read: the one loaded before stays in
  // force, with its name; without one the station stays without a program.
  void KeepProgramInForce();
  void FinishLoad();
  void ReadCalibration();
  void SizeSpectrogram();
  void DownloadChannel(int k);
  void ShowProgress(int k);
  // Changes the shown status on the GUI thread and says so.
  void showStatus(std::function<void(StationStatus&)> edit);

  const SettingsSnapshot& settings_;
  OperatingState& operating_;
  FrequencyProgram& program_;
  CalibrationTable& calibration_;
  MeasurementBuffers& buffers_;
  CommandSink& sink_;
  HostLog& host_;
  GuiQueue& gui_;
  StationWindow& window_;  // asked only whether the main window is visible
  StationStatus& shown_;   // GUI thread only
  std::function<void()> fillInfoPanel_;
  std::function<void()> enablePowerOnStart_;
  PacingSleep pause_;
  std::atomic<std::int32_t> autostart_{0};
  // Loader thread only:
  std::shared_ptr<const StationConfig> loadSettings_;  // the settings of the load in progress
  std::string programPath_;  // of the load in progress
  ProgramLocation loading_;  // the program of the load in progress, its name in upper case
  ProgramLocation inForce_;  // the program loaded last
  bool hadProgram_ = false;                         // a program was in force when the request was taken
  std::int32_t lightcurveChannelsInForce_ = 0;
};
