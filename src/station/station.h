#pragma once
// The station: owns every piece of process-wide state (settings, program,
// calibration, clock snapshot, host log, buffers, serial link, loader, FITS
// writer, light-curve and overview files, state machine, decoder, scheduler) and runs
// the main window's logic — the construction sequence, the three-phase main
// timer cycle, the midnight rollover, the periodic configuration read, the
// operating-mode switches and automatic timers, the spectral overview, and
// the shutdown sequence.
//
// One instance lives in the program; a test builds a fresh one with a fake
// window, a manual clock and a sleep that does not wait. All handlers run on
// the GUI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/gui_queue.h"
#include "station/host_log.h"
#include "station/main_form_handlers.h"
#include "station/measurement_buffers.h"
#include "station/measurement_state_machine.h"
#include "station/message_boxes.h"
#include "base/station_window.h"
#include "station/stream_decoder.h"
#include "config/frequency_program.h"
#include "config/station_config.h"
#include "products/fits_writer.h"
#include "products/lightcurve_file.h"
#include "products/overview_files.h"
#include "products/archive_uploader.h"
#include "products/upload_outbox.h"
#include "station/program_loader.h"
#include "station/quicklook_worker.h"
#include "station/scheduler.h"
#include "receiver/serial_link.h"

// What the station is given by its surroundings.
struct StationServices {
  StationWindow& window;
  GuiQueue& gui;
  Clock& clock;
  // Fixed waits of the construction sequence and the loader's pacing.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Applies a process priority class (1 above normal, 2 high, 3 highest);
  // returns an error text, empty on success.
  std::function<std::string(unsigned)> applyPriority;
};

class Station : public MainFormHandlers {
 public:
  explicit Station(StationServices services);
  ~Station() override;

  // The main window's construction sequence, run once after its controls exist.
  void Construct();

  // MainFormHandlers
  void TimerTimer() override;
  void Timer1Timer() override;
  void Timer2Timer() override;
  void Timer3Timer() override;
  void BoxTimerTimer() override;
  void MessageBoxAnswered(int id) override;
  void StartButtonClick() override;
  void StopButtonClick() override;
  void RadioButton1Click() override;
  void RadioButton2Click() override;
  void OverviewClick() override;
  void EEPROMButtonClick(const std::optional<std::filesystem::path>& chosen) override;
  void FormClose() override;

  // Reads "mervane.cfg" and applies it: priority (start-up), folder checks,
  // rings (start-up) or the gain command (periodic), captions.
  void ReadStationConfig(bool atStartup);
  void ClearDisplayRings();
  void Parameterise();
  void HostMessage(std::string_view text) { hostLog.HostMessage(text); }
  // The output folders a data file can go to.
  enum class OutputFolder { Data = 1, Lightcurve = 2, Overview = 3 };
  // Called before a data file is written: a folder that has come back since
  // the last configuration read takes the file. True when the configured
  // folder is still missing, so the file goes to the working folder instead.
  bool FolderMissing(OutputFolder folder);
  bool DataFolderMissing() { return FolderMissing(OutputFolder::Data); }

  // Seams for the parts that land with their own writers and windows.
  std::function<void()> consultSchedule;                    // phase 2, while automatic operation is selected
  std::function<void()> writeLightcurveRow;                 // a light-curve row is due
  std::function<void(std::string_view)> writeOverviewLine;  // a receiver line during an overview
  std::function<void()> closeOverviewFiles;

  // Light curves: the row due after the accumulator reached its count.
  // The kind (SFU with a calibration in mode '2', else ADU) is chosen once
  // per row, so values and file name always agree.
  LightcurveKind lightcurveKind() const;
  float LightcurveFlux(int k) const;
  void SaveLightcurves(float time, const LightcurveValues& values, LightcurveKind kind);
  LightcurveFile lightcurveFile;

  // Spectral overview. An overview that hears nothing from the receiver for
  // kOverviewSilenceSeconds is ended as if its last step had come.
  static constexpr double kOverviewSilenceSeconds = 30.0;
  void WriteOverviewLine(std::string_view message);
  void EndOverview();
  void WatchOverview();
  bool overviewRunning = false;
  OverviewFiles overviewFiles;
  std::int32_t overviewRows = 0;     // lines written in the current overview
  std::uint32_t overviewPacing = 0;  // lines written by all overviews; paces the yield display

  StationWindow& window;
  GuiQueue& gui;
  Clock& clock;

  StationConfig config;
  FrequencyProgram program;
  CalibrationTable calibration;
  ClockSnapshot clockSnapshot;
  HostLog hostLog;
  MessageBoxes boxes;
  MeasurementBuffers buffers;
  SerialLink link;       // the serial thread
  ProgramLoader loader;  // the frequency-program loader thread
  FitsWriter fits;
  MeasurementStateMachine measurement;
  StreamDecoder decoder;
  Scheduler scheduler;
  // Pictures of every FITS file written, drawn on a thread of its own.
  QuicklookWorker quicklook;

  // Delivery to the archive named by [uploadurl]; both null when it is empty.
  // The uploader's thread is started only for a usable URL, so that files
  // are queued all the same while the setting is being mended.
  static constexpr char kOutboxFolder[] = "upload-outbox";
  std::unique_ptr<UploadOutbox> uploadOutbox;
  std::unique_ptr<ArchiveUploader> uploader;
  // Part of the construction sequence: sets up the outbox and, for a usable
  // URL, starts the uploader's thread.
  void StartUploads();
  // A data file is complete and will not change again: it is queued for the archive.
  void FileComplete(const std::string& path);
  // Files waiting, bytes waiting, oldest waiting age, failures, last success;
  // empty when no upload is set. Any thread.
  std::optional<UploadStats> uploadStats() const;

  // Main timer cycle.
  int timerPhase = 0;
  int configPassCounter = 0;
  bool firstTick = true;
  float previousHours = 0.0f;
  std::uint32_t agclevelSent = 100;

  // Operating mode and automatic timers.
  bool automaticOperation = false;  // RadioButton1 selected
  int autoRestartStep = 0;
  int powerOnStartStep = 0;
  int responseWaitCount = 0;

 private:
  void midnightRollover();
  void settleHeldSamples();
  // One output folder as the station file names it, and whether it was
  // found missing (reported once until it is back or named differently).
  struct WatchedFolder {
    FixedText<120>& setting;
    const char* caption;                 // of its message box
    std::optional<std::string> missing;  // the configured text last reported missing
  };
  void checkFolders();
  void folderReturned(WatchedFolder& folder);
  void reviveHostLog(const char* reason);
  void reportCutLine(std::size_t cutLine);
  // The orderly shutdown after a fatal start-up fault, with a non-zero exit
  // status so that a service manager starts the station again.
  void endAfterFault();
  void fillInfoPanel();
  void enablePowerOnStart();
  void lightcurveRowDue();
  void openOverviewFiles();

  StationServices services_;
  std::string pendingPriorityReport_;  // said once the log is open
  WatchedFolder watched_[4];           // logpath, datapath, lcpath, ovspath, in the order they are checked
  std::size_t reportedCutLine_ = 0;    // over-long station file line last reported; 0 = none
  int exitStatus_ = 0;
  bool closed_ = false;
  double lastOverviewMessage_ = 0.0;  // snapshot date-time of the overview's last receiver message
  std::string lightcurveFallbackReported_;  // light-curve file last named as written to the working folder
};
