#pragma once
// The frequency-program loader, a worker thread of its own.
//
// A load reads the program file and downloads every channel's tuner setting
// to the receiver (paced by short pauses), reads the calibration file,
// parameterises the receiver for the new sweep, sizes the spectrogram buffer
// and finally hands the program over as one value (LoadedProgram): acquisition
// clears the display rings and the light-curve sums and puts it in force. A program that cannot be read (missing, unopenable, without a
// sweep geometry) is never loaded: nothing goes to the receiver and the
// program loaded before stays in force, or, without one, no program is
// loaded. An idle loader thread sleeps until a request wakes it and takes
// it at once; the steps of a load follow each other 20 ms apart, and a
// request made while a load runs is taken as one further load 20 ms after
// the current one has ended.
//
// Owns the load state below and the program and calibration it reads into.
// In: load requests and the operator's file choice, the station file's
// settings and the operating state (the program's name, the test point), and
// what the receiver said that a download needs (its acknowledgement, its
// tuner kind and intermediate frequency). Out: commands to the receiver,
// host messages, the program to its ProgramHandover and the progress to its
// ProgramLoaderEvents, each run on the station's thread through its StationQueue.
//
// Threads: the loader thread runs Execute, hence LoaderStep (tests call
// LoaderStep directly, on the thread that owns the StationQueue); the station's
// thread calls the rest. Every query and input is safe on any thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/station_queue.h"
#include "base/worker_thread.h"
#include "config/frequency_program.h"
#include "config/settings_snapshot.h"
#include "receiver/command_sink.h"
#include "log/host_log.h"
#include "acquisition/loaded_program.h"
#include "config/operating_state.h"

// Who puts the loader's program in force (acquisition); every call runs on
// the station's thread, and the loader waits for each.
class ProgramHandover {
 public:
  virtual ~ProgramHandover() = default;
  // A request was taken: the samples held for the current file are written
  // for the program in force, which is then withdrawn until the load ends.
  virtual void loadStarting() = 0;
  // The program read is in force from now on.
  virtual void programLoaded(const LoadedProgram& loaded) = 0;
  // The program asked for could not be read: the one in force before is in
  // force again.
  virtual void programKept() = 0;
  // The station file's [autostart] was armed and the load has ended: the
  // power-on start begins. The loader does not wait for this.
  virtual void powerOnStartDue() = 0;
};

// What the loader tells those who show its progress; every call runs on the
// station's thread.
class ProgramLoaderEvents {
 public:
  virtual ~ProgramLoaderEvents() = default;
  // The download reached `percent`; `yieldText` (empty: unchanged) and
  // `buttonText` are shown while the main window is visible.
  virtual void downloadProgress(int percent, const std::string& yieldText, std::string_view buttonText) = 0;
  virtual void calibrationShown(const std::string& line) = 0;
  // The load has ended with the program in force: the program choice is offered again.
  virtual void loadFinished() = 0;
};

class ProgramLoader : public WorkerThread {
 public:
  using PacingSleep = std::function<void(std::chrono::milliseconds)>;
  // Shows a message box (text, caption) that nobody waits for; on the station's thread.
  using ShowBox = std::function<void(LogLevel level, std::string_view text, std::string_view caption)>;
  // Idle (takes a request), loading (reads the program and downloads it),
  // finishing (calibration, parameters, buffer size, hand-over).
  enum class Step { Idle, Loading, Finishing };

  static constexpr std::chrono::milliseconds kStepPeriod{20};  // between two steps of a load
  // After each channel command; once more when the receiver has not
  // acknowledged the command by then.
  static constexpr std::chrono::milliseconds kChannelPause{6};
  static constexpr double kTunerStep = 0.0625;  // MHz per divider step of the tuner's PLL
  static constexpr unsigned kMaxDivider = 65535;  // the divider is sent as two bytes
  static constexpr unsigned kControlByte = 198;
  static constexpr unsigned kControlByteLowCurrent = 134;  // charge-pump tuner with chargepump <= 0
  static constexpr float kIntermediateFrequency = 37.7f;  // MHz, of the receiver's tuner unless it says otherwise
  // The spectrogram buffer is never made larger than this; a larger sweep
  // geometry times filetime gets fewer sweeps per file (the decoder ends a
  // file when the buffer is full).
  static constexpr std::size_t kMaxSpectrogramBytes = std::size_t{64} << 20;

  ProgramLoader(const SettingsSnapshot& settings, OperatingState& operating, CommandSink& receiver, HostLog& host,
                StationQueue& queue, ProgramHandover& handover, ProgramLoaderEvents& events, ShowBox showBox,
                PacingSleep pause);
  ~ProgramLoader() override;

  // Clears the request; the test point becomes sweep position 1.
  void InitLoader();
  // The next load that puts a program in force starts the power-on
  // measurement when `autostart` > 0 ([autostart], armed at every read of
  // the station file).
  void ArmAutostart(std::int32_t autostart) { autostart_ = autostart; }
  std::int32_t armedAutostart() const { return autostart_; }
  // Never blocks; requests made during a load merge into one further load.
  void RequestProgramLoad();
  // Ends the thread and waits for it: the step in progress runs to its end,
  // except that a wait for the station's thread is released. Station thread.
  void StopLoader();
  void LoaderStep();
  // The file chosen in the "frequencyfile|frq*.cfg" dialog: it becomes the
  // program (name in upper case, folder as chosen) and a load is requested.
  void SelectProgramFile(const std::filesystem::path& chosen);

  // What the receiver said.
  void ReceiverAcknowledged() { acknowledged_ = true; }
  void SetChargePumpTuner(bool chargePump) { chargePumpTuner_ = chargePump; }
  void SetIntermediateFrequency(float megahertz) { intermediateFrequency_ = megahertz; }

  bool isRequestPending() const { return requested_; }
  Step step() const { return step_; }
  // No load is asked for and none is running: every load asked for so far has ended.
  bool isIdle() const { return !requested_ && step_ == Step::Idle; }
  // The loads that put a program in force.
  std::uint32_t loadsFinished() const { return loadsFinished_; }

 protected:
  void Execute() override;

 private:
  // Sleeps before the next step: until a request while idle, a step period
  // otherwise. False when the thread is to end.
  bool sleepBeforeNextStep();
  void TakeRequest();
  void LoadProgram();
  // After a program that cannot be read: the one loaded before stays in
  // force, with its name; without one the station stays without a program.
  void KeepProgramInForce();
  void FinishLoad();
  void ReadCalibration();
  // Columns per file and the spectrogram buffer's size for the program read.
  void SizeSpectrogram(LoadedProgram& loaded);
  void DownloadChannel(int k);
  void ShowProgress(int k);
  // Runs `event` on the station's thread, later.
  void tell(std::function<void(ProgramLoaderEvents&)> event);
  // Hands over on the station's thread and waits until that has run.
  void handOver(std::function<void(ProgramHandover&)> handover);

  const SettingsSnapshot& settings_;
  OperatingState& operating_;
  CommandSink& receiver_;
  HostLog& host_;
  StationQueue& queue_;
  ProgramHandover& handover_;
  ProgramLoaderEvents& events_;
  ShowBox showBox_;
  PacingSleep pause_;
  std::atomic<bool> requested_{false};
  std::atomic<Step> step_{Step::Idle};
  std::atomic<std::int32_t> autostart_{0};
  std::atomic<bool> acknowledged_{false};  // since the last channel command
  std::atomic<bool> chargePumpTuner_{false};
  std::atomic<float> intermediateFrequency_{kIntermediateFrequency};
  std::atomic<std::uint32_t> loadsFinished_{0};
  // Loader thread only:
  FrequencyProgram program_;      // read into by every load; what the last load read
  CalibrationTable calibration_;  // likewise
  std::shared_ptr<const StationConfig> loadSettings_;  // the settings of the load in progress
  std::string programPath_;  // of the load in progress
  ProgramLocation loading_;  // the program of the load in progress, its name in upper case
  ProgramLocation inForce_;  // the program loaded last
  bool programInForce_ = false;  // a load (or a kept program) put a program in force
  bool hadProgram_ = false;      // a program was in force when the request was taken
  std::int32_t lightcurveChannelsInForce_ = 0;
};
