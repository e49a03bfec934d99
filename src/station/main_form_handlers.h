#pragma once
// The handlers the main window's controls and timers call. The station core
// implements them; the Qt window only forwards events here and holds no
// station logic of its own.
#include <filesystem>
#include <optional>

class MainFormHandlers {
 public:
  virtual ~MainFormHandlers() = default;

  virtual void TimerTimer() = 0;   // main timer, every 60 ms
  virtual void Timer1Timer() = 0;  // automatic stop and restart
  virtual void Timer2Timer() = 0;  // power-on start
  virtual void Timer3Timer() = 0;  // receiver response watchdog
  virtual void BoxTimerTimer() = 0;  // closes message boxes nobody answers

  // The operator pressed OK on (or closed) message box `id`.
  virtual void MessageBoxAnswered(int id) = 0;

  virtual void StartButtonClick() = 0;
  virtual void StopButtonClick() = 0;
  virtual void RadioButton1Click() = 0;  // automatic operation
  virtual void RadioButton2Click() = 0;  // manual operation
  virtual void OverviewClick() = 0;
  // After the "frequencyfile|frq*.cfg" dialog: the chosen file, or nothing when cancelled.
  virtual void EEPROMButtonClick(const std::optional<std::filesystem::path>& chosen) = 0;

  // The main window is closing (close box, or SIGTERM/SIGINT): runs the
  // shutdown sequence; the window closes afterwards.
  virtual void FormClose() = 0;
};
