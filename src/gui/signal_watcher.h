#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so that a
// stop request from the system, the terminal or a closed session shuts the
// station down in order (the same way as the main window's close box)
// instead of killing it.
//
// The signal handler does nothing but write the signal number into a
// non-blocking pipe; a socket notifier on the pipe's read end calls the
// callback from the event loop.
//
// The program installs the handlers first thing (InstallStopSignalHandlers),
// before the application object exists: a signal that arrives during the
// start-up waits in the pipe and is served as soon as the watcher's event
// loop runs. A watcher created without that installs the handlers itself and
// restores the previous ones when destroyed. At most one watcher may exist at
// a time. Create, use and destroy on the GUI thread.
#include <QObject>
#include <functional>

class QSocketNotifier;

// Installs the stop-signal handlers for the life of the process and ignores
// the signals of failed writes (IgnoreWriteFailureSignals). Throws
// std::system_error when the pipe or the handlers cannot be set up. Call
// once, before any other thread exists.
void InstallStopSignalHandlers();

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
  bool ownsHandlers_ = false;  // installed by this watcher, restored by it
  QSocketNotifier* notifier_ = nullptr;
};
