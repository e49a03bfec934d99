#pragma once
// The station's main window ("MainForm"): the operator's console with the
// message memo, clock and state lines, progress bar, measurement and plot
// buttons, the Automatic/Manual choice, the menu bar and the station's timers. It also owns the secondary
// windows (spectrum, spectrogram, light curve, info panel).
//
// The window holds no station logic. It forwards every click, timer tick and
// the close to the StationRequests it is given, and carries out the
// controller's requests through the StationWindow interface.
//
// GUI thread only.
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_level.h"
#include "gui/qt_timer_driver.h"
#include "station/station_requests.h"
#include "station/station_window.h"

class DesktopLauncher;
class InfoPanel;
class LightcurveWindow;
class PlotWindow;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class SpectrogramWindow;
class SpectrumWindow;
class Station;

class MainForm : public QMainWindow, public StationWindow {
  Q_OBJECT

 public:
  // Stands in for the message box in tests: gets (text, caption) instead.
  using MessagePresenter = std::function<void(const std::string& text, const std::string& caption)>;
  // Lets the operator pick a frequency file; nothing when cancelled.
  using FileChooser = std::function<std::optional<std::filesystem::path>()>;

  // Builds every control; all timers are stopped and no handlers are set.
  explicit MainForm(QWidget* parent = nullptr);
  ~MainForm() override;

  // Events reach `handlers` from now on; nullptr drops them. Not owned.
  void setHandlers(StationRequests* handlers);
  // The station's timers, as timers of this window; their ticks go to the handlers.
  QtTimerDriver& timerDriver() { return timers_; }
  // The program uses the real dialogs; tests install answers of their own.
  void setMessagePresenter(MessagePresenter presenter);
  void setFileChooser(FileChooser chooser);
  // The menus start documents and programs through `launcher` (not owned);
  // nullptr restores the system's.
  void setLauncher(DesktopLauncher* launcher);

  // Creates the spectrum, spectrogram and light-curve windows and the info
  // panel, in that order, hidden and placed relative to this window. Called
  // once, after the controller's start-up sequence has run. The windows draw
  // from `station`'s buffers and program; the plot buttons and menus write
  // their host messages through it. Not owned; it outlives this window.
  void createSecondaryWindows(Station& station);
  PlotWindow* plotWindow(Plot plot) const;  // nullptr before createSecondaryWindows
  // Shows every hidden plot window as its plot button does, with the
  // button's host message (--plot-windows at start).
  void openPlotWindows();
  InfoPanel* infoPanel() const;             // nullptr before createSecondaryWindows

  // Closes the window as its close box does, but only from the main event
  // loop: open message boxes are closed unanswered and an open modal dialog
  // is closed first, so the shutdown never runs inside a dialog's nested
  // loop. Used when the process is asked to stop.
  void closeOrderly();

  // StationWindow. Every caption and enabled control of the main window and
  // the info panel follows `status`; the info panel shows it once it exists.
  void showStatus(const StationStatus& status) override;
  void appendMemo(const std::string& line) override;
  void clearMemo() override;
  void showMessage(int id, const std::string& text, const std::string& caption) override;
  void closeMessage(int id) override;
  bool isMainWindowVisible() const override;
  bool isPlotVisible(Plot plot) const override;
  void redrawPlot(Plot plot) override;
  // Ends the event loop once control returns to it, also when the loop has
  // not started yet.
  void quit(int exitStatus) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  // A control by object name; "Form7.LabelN" is a line of the info panel.
  QObject* findControl(std::string_view name) const;
  // Finds the controls showStatus writes to, once the windows holding them
  // exist: after the main window's controls, again after the info panel.
  void findStatusControls();
  // Calls `handler` unless no handlers are set or the window has closed.
  void forward(void (StationRequests::*handler)());
  void chooseFrequencyFile();
  // Runs a modal dialog, keeping count of open dialogs for closeOrderly.
  void runDialog(const std::function<void()>& dialog);
  // Plot buttons: shows a hidden plot window, hides a shown one.
  void togglePlot(Plot plot, std::string_view shownMessage, std::string_view hiddenMessage);
  // Menu bar and pop-up menu items.
  void showEditMenu();
  void showHelpMenu();
  void viewStationFile();
  void viewTimeTable();
  void showInfoPanel();
  void viewPocketGuide();
  void openSoftwareManual();
  void openHardwareManual();
  void openDataFolder();
  void showSerialDevices();
  void openSystemMonitor();
  void popUp(const char* menuName);
  // A file of the working folder in the desktop's application for it.
  bool openInWorkingFolder(const QString& name);
  void openManual(const char* document, std::string_view message);
  void hostMessage(LogLevel level, std::string_view text);

  StationRequests* handlers_ = nullptr;
  MessagePresenter presenter_;
  FileChooser fileChooser_;
  int openDialogs_ = 0;  // nested-loop dialogs of this window now running
  std::map<int, QPointer<QMessageBox>> boxes_;  // the station's open message boxes, by id
  bool closed_ = false;  // the shutdown (FormClose) has run
  std::unique_ptr<SpectrumWindow> spectrum_;
  std::unique_ptr<SpectrogramWindow> spectrogram_;
  std::unique_ptr<LightcurveWindow> lightcurve_;
  std::unique_ptr<InfoPanel> infoPanel_;
  std::unique_ptr<QPlainTextEdit> serialDevices_;  // the "DeviceManager" list, made on first use
  std::unique_ptr<DesktopLauncher> systemLauncher_;
  DesktopLauncher* launcher_;
  Station* station_ = nullptr;
  QtTimerDriver timers_;
  // The controls showStatus writes to, in the order of its tables; null
  // where a control is not there (an info panel line before the panel).
  struct ShownText {
    QPointer<QObject> control;
    std::string text;  // as set last by showStatus
    bool fixedPitch = false;         // a label in a face whose characters all advance alike
    qsizetype measuredLength = -1;   // characters of the plain text the label's width was measured for
  };
  // Sets the control's caption; a label is sized to its text.
  static void showText(ShownText& shown, const QString& text);
  std::vector<ShownText> shownTexts_;
  std::vector<QPointer<QWidget>> enabledControls_;
  QPointer<QProgressBar> progressBar_;
  std::string shownWindowTitle_;
  std::string shownApplicationTitle_;
};
