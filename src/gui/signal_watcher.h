#pragma once
// Turns SIGTERM and SIGINT into a call on the GUI thread, so that a stop
// request from the system or the terminal shuts the station down in order
// (the same way as the main window's close box) instead of killing it.
//
// The signal handler does nothing but write the signal number into a
// non-blocking pipe; a socket notifier on the pipe's read end calls the
// callback from the event loop. At most one watcher may exist at a time; it
// restores the previous signal handlers when destroyed.
//
// Create, use and destroy on the GUI thread.
#include <QObject>
#include <functional>

class QSocketNotifier;

class SignalWatcher : public QObject {
  Q_OBJECT

 public:
  // `onSignal` runs on the GUI thread once per signal received.
  // Throws std::system_error when the pipe or the handlers cannot be set up,
  // std::logic_error when another watcher exists.
  explicit SignalWatcher(std::function<void()> onSignal, QObject* parent = nullptr);
  ~SignalWatcher() override;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void readSignals();

  std::function<void()> onSignal_;
  int readFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};
