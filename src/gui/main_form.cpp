/*
 * Builds the station's main window from tables of controls and menus, passes the operator's
 * actions on as station requests, and shows the status the station hands back. Controls are tied
 * to their meaning by object name, so the tables of layout, tab order, buttons and status must
 * agree on the names. Requests stop once closed_ is set, which happens when the window closes. The
 * window works in stages: after construction it has its controls, setHandlers connects the
 * requests, and createSecondaryWindows adds the plots, the info panel and the station used for
 * settings and log lines.
 */
#include "gui/main_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "gui/desktop_launcher.h"
#include "gui/info_panel.h"
#include "gui/modal_dialogs.h"
#include "gui/lightcurve_window.h"
#include "gui/spectrogram_window.h"
#include "gui/spectrum_window.h"
#include "receiver/port_names.h"
#include "receiver/serial_devices.h"
#include "station/station.h"

namespace {

const QPoint kScreenPosition(267, 111);
const QSize kClientSize(346, 445);  // below the menu bar
constexpr int kFontPixels = 11;     // an 8 pt face on a 96 dpi screen

// Selects the widget makeControl builds. The two bevels differ only in frame shape, and both are
// lowered behind the other controls.
enum class Kind { Label, Memo, FrameBevel, BoxBevel, ProgressBar, Button, RadioButton };

// One control of the client area. The name becomes the object name, the key by which the tab
// order, the click handlers and the status tables find the widget again.
struct ControlDesign {
  Kind kind;
  const char* name;
  const char* caption;
  QRect geometry;  // left, top, width, height in the client area, pixels
};

// Renaming an entry means renaming it in the other tables and in buildControls too: the radio
// buttons, for example, are looked up by name and used without a null check.
constexpr ControlDesign kControls[] = {
    {Kind::Label, "Label5", "Receiverstate", {8, 0, 91, 14}},
    {Kind::Label, "Label2", "Date", {240, 0, 28, 14}},
    {Kind::Memo, "Receivermessages", "Receivermessages", {8, 16, 313, 129}},
    {Kind::FrameBevel, "Bevel5", "", {8, 152, 313, 33}},
    {Kind::ProgressBar, "ProgressBar1", "", {16, 160, 161, 18}},
    {Kind::Label, "Percent", "Percent", {184, 162, 49, 14}},
    {Kind::BoxBevel, "Bevel8", "", {8, 192, 313, 25}},
    {Kind::Label, "Label20", "Schedulerentry", {16, 198, 98, 14}},
    {Kind::Label, "Label1", "PC-time", {192, 198, 49, 14}},
    {Kind::Label, "Label3", "Main functions", {16, 225, 98, 14}},
    {Kind::FrameBevel, "Bevel6", "", {8, 228, 313, 149}},
    {Kind::Button, "EEPROMButton", "Select frequencyfile", {16, 244, 165, 25}},
    {Kind::Button, "Button5", "Lightcurve y(t)", {192, 244, 121, 25}},
    {Kind::Button, "StartButton", "Start measurement", {16, 276, 165, 25}},
    {Kind::Button, "SpectrumButton2D", "Spectrum y(f)", {192, 276, 121, 25}},
    {Kind::Button, "StopButton", "Stop measurement", {16, 308, 165, 25}},
    {Kind::Button, "SpectrumButton3D", "Spectrum y(f,t)", {192, 308, 121, 25}},
    {Kind::RadioButton, "RadioButton1", "Automatic", {192, 336, 113, 17}},
    {Kind::Button, "Overview", "Save spectral overview", {16, 342, 165, 25}},
    {Kind::RadioButton, "RadioButton2", "Manual", {192, 352, 113, 17}},
};

// Focus order of the Tab key, independent of the order in which the controls are created.
constexpr const char* kTabOrder[] = {
    "ProgressBar1", "EEPROMButton", "StartButton",      "StopButton",
    "SpectrumButton2D", "SpectrumButton3D", "Button5", "Receivermessages",
    "RadioButton1", "RadioButton2", "Overview",
};

struct MenuItemDesign {
  const char* name;
  const char* caption;
  void (MainForm::*handler)();
};

// Ties a button to its plot window and to the log lines for showing and hiding it. The same rows
// serve the click handlers and openPlotWindows.
struct PlotButtonDesign {
  const char* name;
  Plot plot;
  const char* shownMessage;
  const char* hiddenMessage;
};

constexpr PlotButtonDesign kPlotButtons[] = {
    {"SpectrumButton2D", Plot::Spectrum, "$HST:XY plot selected", "$HST:XY plot hidden"},
    {"SpectrumButton3D", Plot::Spectrogram, "$HST:XYZ plot selected", "$HST:XYZ plot hidden"},
    {"Button5", Plot::Lightcurve, "$HST:Yt plot selected", "$HST:Yt plot hidden"},
};

const QPoint kPopupOffset(50, 50);  // from the window's top-left corner

// Desktop system monitors, the first one installed is started.
constexpr const char* kSystemMonitors[] = {
    "gnome-system-monitor", "plasma-systemmonitor", "ksysguard",   "mate-system-monitor",
    "xfce4-taskmanager",    "lxtask",               "qps",
};

// Both paths begin with a slash, which is why openManual strips slashes from the end of the server
// setting before joining them.
constexpr const char* kSoftwareManual = "/Documents/MERVANE/MERVANESoftwareSetup.pdf";
constexpr const char* kConstructionManual = "/Documents/MERVANE/MERVANEConstruction.pdf";

// Courier New where the system has it, otherwise the first fixed-width face
// found: a font name can lead to a substitute that is not fixed-width.
QFont stationFont() {
  QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  std::vector<QFont> candidates = {QFont("Courier New"), system};
  for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS", "Noto Mono"}) {
    candidates.emplace_back(family);
  }
  for (QFont& font : candidates) {
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(kFontPixels);
    // QFontInfo describes the font the system really delivers, not the one asked for, so a
    // proportional substitute is passed over here.
    if (QFontInfo(font).fixedPitch()) return font;
  }
  // With no fixed-width face at all the first candidate is used, already sized by the loop.
  // showText then measures a label at each change of its text.
  return candidates.front();
}

// Creates the widget for one table row. The parent owns the result, and the switch covers each
// Kind, so control is set when the name and geometry are applied.
QWidget* makeControl(const ControlDesign& design, QWidget* parent) {
  const QString caption = QString::fromUtf8(design.caption);
  QWidget* control = nullptr;
  switch (design.kind) {
    case Kind::Label:
      control = new QLabel(caption, parent);
      break;
    case Kind::Memo: {
      auto* memo = new QPlainTextEdit(caption, parent);
      memo->setReadOnly(true);
      memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      control = memo;
      break;
    }
    case Kind::FrameBevel:
    case Kind::BoxBevel: {
      auto* bevel = new QFrame(parent);
      bevel->setFrameStyle(design.kind == Kind::FrameBevel ? (QFrame::Box | QFrame::Sunken)
                                                           : (QFrame::Panel | QFrame::Sunken));
      control = bevel;
      break;
    }
    case Kind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      // showStatus clamps the progress to this same range.
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      control = bar;
      break;
    }
    case Kind::Button:
      control = new QPushButton(caption, parent);
      break;
    case Kind::RadioButton:
      control = new QRadioButton(caption, parent);
      break;
  }
  control->setObjectName(design.name);
  control->setGeometry(design.geometry);
  return control;
}

}  // namespace

// The order of the steps matters: the font is set before findStatusControls asks whether the
// labels are fixed-pitch, and the menus exist before the height of the menu bar is added to the
// window size. Until setHandlers is called, timer ticks are dropped.
MainForm::MainForm(QWidget* parent)
    : QMainWindow(parent),
      fileChooser_([this] { return ::chooseFrequencyFile(this); }),
      systemLauncher_(std::make_unique<SystemLauncher>()),
      launcher_(systemLauncher_.get()),
      timers_(*this, [this](TimerId id) {
        if (handlers_ != nullptr && !closed_) handlers_->TimerFired(id);
      }) {
  setObjectName("MainForm");
  setFont(stationFont());
  buildControls();
  buildMenus();
  // Finds the main window's own controls. The info panel does not exist yet, so its lines stay
  // null until createSecondaryWindows repeats the search.
  findStatusControls();
  move(kScreenPosition);
  resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height());
}

// Defined here, where the window classes are complete types, as deleting them through unique_ptr
// requires.
MainForm::~MainForm() = default;

void MainForm::buildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("ClientArea");
  setCentralWidget(client);

  for (const ControlDesign& design : kControls) {
    QWidget* control = makeControl(design, client);
    // Bevels are drawn behind the controls they group.
    if (design.kind == Kind::FrameBevel || design.kind == Kind::BoxBevel) control->lower();
  }
  // Qt links the tab order pair by pair, and the pairs must come in sequence: (0, 1), (1, 2) and
  // so on, ten calls for eleven names.
  for (std::size_t i = 1; i < std::size(kTabOrder); ++i) {
    setTabOrder(client->findChild<QWidget*>(kTabOrder[i - 1]),
                client->findChild<QWidget*>(kTabOrder[i]));
  }

  auto* automatic = client->findChild<QRadioButton*>("RadioButton1");
  auto* manual = client->findChild<QRadioButton*>("RadioButton2");
  auto* operation = new QButtonGroup(client);
  operation->addButton(automatic);
  operation->addButton(manual);
  // Checked before the signals are connected, so this preset sends no request.
  automatic->setChecked(true);
  // A radio button's handler runs when the operator selects it, not when an
  // already selected button is clicked again.
  connect(automatic, &QRadioButton::toggled, this,
          [this](bool on) { if (on) forward(&StationRequests::RequestAutomatic); });
  // Switching modes toggles both buttons, one off and one on. Only the one switched on sends a
  // request, so a change gives exactly one.
  connect(manual, &QRadioButton::toggled, this,
          [this](bool on) { if (on) forward(&StationRequests::RequestManual); });

  const auto onClick = [this, client](const char* name, void (StationRequests::*handler)()) {
    connect(client->findChild<QPushButton*>(name), &QPushButton::clicked, this,
            [this, handler] { forward(handler); });
  };
  onClick("StartButton", &StationRequests::RequestStart);
  onClick("StopButton", &StationRequests::RequestStop);
  onClick("Overview", &StationRequests::RequestOverview);
  // Not routed through forward, because a file has to be chosen first and the request carries its
  // path.
  connect(client->findChild<QPushButton*>("EEPROMButton"), &QPushButton::clicked, this,
          &MainForm::chooseFrequencyFile);
  // The lambda keeps a reference to the table row, which is valid for the whole run because the
  // table has static storage.
  for (const PlotButtonDesign& button : kPlotButtons) {
    connect(client->findChild<QPushButton*>(button.name), &QPushButton::clicked, this,
            [this, &button] { togglePlot(button.plot, button.shownMessage, button.hiddenMessage); });
  }
}

// The entries of the menu bar are plain actions that open a separate popup menu, not Qt submenus.
// The popups are children of the window and are found again by object name in popUp.
void MainForm::buildMenus() {
  static const MenuItemDesign kBar[] = {
      {"Edit1", "Edit", &MainForm::showEditMenu},
      {"Help1", "Help", &MainForm::showHelpMenu},
  };
  static const MenuItemDesign kEditItems[] = {
      {"FileView1", "mervane.cfg", &MainForm::viewStationFile},
      {"Schedulercfg1", "scheduler.cfg", &MainForm::viewTimeTable},
  };
  static const MenuItemDesign kHelpItems[] = {
      {"OnlineInfos1", "System and Version Infos", &MainForm::showInfoPanel},
      {"OperatingManual1", "Local Pocket Guide (PDF viewer needed)", &MainForm::viewPocketGuide},
      {"test1", "Download Latest Software Setup Guide", &MainForm::openSoftwareManual},
      {"DownloadLatestHardwareManual1", "Download Latest Construction Manual",
       &MainForm::openHardwareManual},
      {"GotoMervaneFolder1", "Open data folder", &MainForm::openDataFolder},
      {"DeviceManager1", "Serial devices", &MainForm::showSerialDevices},
      {"TaskManager1", "System monitor", &MainForm::openSystemMonitor},
  };

  // Takes a QWidget so that the same code fills the menu bar and the popups. The action belongs to
  // the menu, and its handler is skipped once the window has closed.
  const auto addItem = [this](QWidget* menu, const MenuItemDesign& item) {
    auto* action = new QAction(QString::fromUtf8(item.caption), menu);
    action->setObjectName(item.name);
    menu->addAction(action);
    connect(action, &QAction::triggered, this, [this, handler = item.handler] {
      if (!closed_) (this->*handler)();
    });
  };
  menuBar()->setObjectName("MainMenu1");
  for (const MenuItemDesign& item : kBar) addItem(menuBar(), item);
  const auto makePopup = [this, &addItem](const char* name, const auto& items) {
    auto* popup = new QMenu(this);
    popup->setObjectName(name);
    for (const MenuItemDesign& item : items) addItem(popup, item);
  };
  makePopup("PopupMenu1", kEditItems);
  makePopup("PopupMenu2", kHelpItems);
}

// The pointer is not owned. Null is allowed: clicks, ticks and answered boxes are then ignored.
void MainForm::setHandlers(StationRequests* handlers) { handlers_ = handlers; }

// A presenter replaces the message boxes entirely: showMessage calls it and returns, without
// registering a box or reporting an answer.
void MainForm::setMessagePresenter(MessagePresenter presenter) { presenter_ = std::move(presenter); }

void MainForm::setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

// The launcher is not owned; null restores the built-in one.
void MainForm::setLauncher(DesktopLauncher* launcher) {
  launcher_ = launcher != nullptr ? launcher : systemLauncher_.get();
}

// Second stage of construction, run once the station has its settings. Before it, station_ is
// null, so log lines from this window are dropped and the plot buttons do nothing.
void MainForm::createSecondaryWindows(Station& station) {
  station_ = &station;
  const QRect mainFrame = frameGeometry();
  const LiveView& live = station.liveView();
  spectrum_ = std::make_unique<SpectrumWindow>(station, live, mainFrame);
  // The spectrogram window takes the spectrum window's frame, so the spectrum window must be
  // created first.
  spectrogram_ = std::make_unique<SpectrogramWindow>(station, live, mainFrame, spectrum_->frameGeometry());
  lightcurve_ = std::make_unique<LightcurveWindow>(station, live, mainFrame);
  infoPanel_ = std::make_unique<InfoPanel>(mainFrame, station.settings().datapath.view());
  // Now the info panel's lines can be found too. The search also forgets the texts shown so far,
  // so the next status is written to the controls afresh.
  findStatusControls();
}

// Returns null for a plot until createSecondaryWindows has run; callers here check for that.
PlotWindow* MainForm::plotWindow(Plot plot) const {
  switch (plot) {
    case Plot::Spectrum: return spectrum_.get();
    case Plot::Spectrogram: return spectrogram_.get();
    case Plot::Lightcurve: return lightcurve_.get();
  }
  return nullptr;
}

InfoPanel* MainForm::infoPanel() const { return infoPanel_.get(); }

void MainForm::openPlotWindows() {
  for (const PlotButtonDesign& button : kPlotButtons) {
    // togglePlot would hide a window that is already open, so only hidden ones are passed to it.
    if (!isPlotVisible(button.plot)) togglePlot(button.plot, button.shownMessage, button.hiddenMessage);
  }
}

// Ends the program on a stop request even while boxes or dialogs are open. It closes what is open
// now, then returns to the event loop and tries again until no dialog is left on the call stack.
void MainForm::closeOrderly() {
  // A stop request answers no box: what OK would do is not done.
  for (auto& [id, box] : std::exchange(boxes_, {})) {
    if (box) {
      // Cutting the connection first keeps the close from being reported as an answer. The map was
      // emptied before the loop, so nothing changes it during the walk.
      box->disconnect(this);
      box->close();
    }
  }
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  // The dialog's nested loop may still be on the stack: close from the main
  // loop, once every dialog of this window has returned.
  QTimer::singleShot(0, this, [this] {
    // The timer can also fire inside the dialog's own event loop, where runDialog has not returned
    // yet. The count shows this, and another round is queued.
    if (openDialogs_ > 0) {
      closeOrderly();
    } else {
      close();
    }
  });
}

namespace {

// The object names of the controls that show the station's status, and what
// each shows. Info panel lines are "Form7.LabelN".
struct TextShown {
  const char* control;
  std::string StationStatus::*text;
};

// The position in this table is also the index into shownTexts_, so both are walked together in
// showStatus.
constexpr TextShown kTextsShown[] = {
    {"Label1", &StationStatus::clockLine},
    {"Label2", &StationStatus::dateText},
    {"Label5", &StationStatus::receiverLine},
    {"Label20", &StationStatus::nextEntryLine},
    {"Percent", &StationStatus::progressText},
    {"EEPROMButton", &StationStatus::programButtonText},
    {"Form7.Label1", &StationStatus::programLine},
    {"Form7.Label2", &StationStatus::channelsLine},
    {"Form7.Label3", &StationStatus::sweepsLine},
    {"Form7.Label4", &StationStatus::resolutionLine},
    {"Form7.Label5", &StationStatus::pixelTimeLine},
    {"Form7.Label6", &StationStatus::logFileLine},
    {"Form7.Label8", &StationStatus::stateLine},
    {"Form7.Label10", &StationStatus::columnLine},
    {"Form7.Label11", &StationStatus::lastFitsLine},
    {"Form7.Label12", &StationStatus::focusLine},
    {"Form7.Label13", &StationStatus::modeLine},
    {"Form7.Label14", &StationStatus::calibrationLine},
    {"Form7.Label15", &StationStatus::freeSpaceLine},
};

struct ControlAllowed {
  const char* control;
  bool StationControls::*allowed;
};

// Indexed in step with enabledControls_. Controls not listed, such as the plot buttons, are not
// switched by the status.
constexpr ControlAllowed kControlsAllowed[] = {
    {"StartButton", &StationControls::start},
    {"StopButton", &StationControls::stop},
    {"EEPROMButton", &StationControls::programChoice},
    {"Overview", &StationControls::overview},
    {"RadioButton1", &StationControls::automaticChoice},
    {"Label20", &StationControls::nextEntry},
};

// Printable ASCII only: in a fixed-pitch face every such character advances alike.
bool IsPlainText(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

}  // namespace

// Finds a control by plain name in this window, or by "Window.Control" in the info panel; null if
// there is none. The prefix is needed because both windows have a "Label1". "Form7.Label6" has its
// dot at 5, giving window "Form7" and control "Label6".
QObject* MainForm::findControl(std::string_view name) const {
  const QString qualified = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // "Window.Control" names a control of a secondary window.
  const qsizetype dot = qualified.indexOf('.');
  if (dot < 0) return findChild<QObject*>(qualified);
  if (infoPanel_ && infoPanel_->objectName() == qualified.left(dot)) {
    return infoPanel_->findChild<QObject*>(qualified.mid(dot + 1));
  }
  return nullptr;
}

// Sets a label or button to a new text. Buttons keep their designed size, while labels are widened
// or narrowed to fit.
void MainForm::showText(ShownText& shown, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(shown.control.data())) {
    if (label->text() == text) return;
    label->setText(text);
    // Labels grow and shrink with their text, so a long line is never cut. A
    // plain text as long as the one measured last is as wide in a fixed-pitch
    // face: the label keeps its width (the clock line, every second).
    const bool plain = IsPlainText(text);
    // Going from "12:00:59" to "12:01:00" keeps 8 plain characters, so the size hint is not
    // computed again.
    if (shown.fixedPitch && plain && text.size() == shown.measuredLength) return;
    label->resize(label->sizeHint().width(), label->height());
    // No text has length -1, so after a text with other characters the next change is measured
    // again.
    shown.measuredLength = plain ? text.size() : -1;
  } else if (auto* button = qobject_cast<QAbstractButton*>(shown.control.data())) {
    button->setText(text);
  }
}

// Looks up the status controls once, so showStatus need not search by name at each tick. It must
// run again whenever windows with listed controls are added.
void MainForm::findStatusControls() {
  shownTexts_.clear();
  for (const TextShown& shown : kTextsShown) {
    QObject* control = findControl(shown.control);
    const auto* label = qobject_cast<QLabel*>(control);
    // An entry is added even when the control is missing, otherwise later entries would slip out
    // of step with kTextsShown.
    shownTexts_.push_back({control, {}, label != nullptr && QFontInfo(label->font()).fixedPitch()});
  }
  enabledControls_.clear();
  for (const ControlAllowed& control : kControlsAllowed) {
    enabledControls_.emplace_back(qobject_cast<QWidget*>(findControl(control.control)));
  }
  progressBar_ = findChild<QProgressBar*>("ProgressBar1");
}

void MainForm::showStatus(const StationStatus& status) {
  // Called at every tick of the main timer: only what changed is converted and set.
  if (!status.windowTitle.empty() && status.windowTitle != shownWindowTitle_) {
    shownWindowTitle_ = status.windowTitle;
    setWindowTitle(QString::fromStdString(shownWindowTitle_));
  }
  if (!status.applicationTitle.empty() && status.applicationTitle != shownApplicationTitle_) {
    shownApplicationTitle_ = status.applicationTitle;
    // The application's name, not its display name: Qt would append a
    // display name to the title of every window.
    const QString application = QString::fromStdString(shownApplicationTitle_);
    if (QCoreApplication::applicationName() != application) QCoreApplication::setApplicationName(application);
  }
  for (std::size_t i = 0; i < shownTexts_.size(); ++i) {
    const std::string& text = status.*kTextsShown[i].text;
    ShownText& shown = shownTexts_[i];
    if (text.empty() || text == shown.text) continue;  // an empty text: the control keeps its first caption
    // Remembered even if the control is missing, so a control that appears later gets its text
    // only after findStatusControls has reset this list.
    shown.text = text;
    if (shown.control) showText(shown, QString::fromStdString(text));
  }
  // Values outside the bar's range are pulled to its ends: 130 shows as 100.
  if (progressBar_) progressBar_->setValue(std::clamp(status.progress, 0, 100));
  const StationControls allowed = AllowedControls(status);
  for (std::size_t i = 0; i < enabledControls_.size(); ++i) {
    if (QWidget* widget = enabledControls_[i]) widget->setEnabled(allowed.*kControlsAllowed[i].allowed);
  }
}

void MainForm::appendMemo(const std::string& line) {
  auto* memo = findChild<QPlainTextEdit*>("Receivermessages");
  memo->appendPlainText(QString::fromStdString(line));
  // The newest message is the one an operator looks for.
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void MainForm::clearMemo() { findChild<QPlainTextEdit*>("Receivermessages")->clear(); }

// Shows a message without waiting for it. The answer comes back later through the box's finished
// signal, under the same id, so several messages can be open at once.
void MainForm::showMessage(int id, const std::string& text, const std::string& caption) {
  if (presenter_) {
    presenter_(text, caption);
    return;
  }
  QMessageBox* box = openStationMessage(this, text, caption);
  boxes_[id] = box;
  connect(box, &QDialog::finished, this, [this, id] {
    // Removed before the station is told, so the handler can close or reuse this id without
    // meeting the finished box.
    boxes_.erase(id);
    if (handlers_ != nullptr && !closed_) handlers_->MessageBoxAnswered(id);
  });
}

// Withdraws a message without treating it as answered. An id that is unknown or already answered
// is ignored.
void MainForm::closeMessage(int id) {
  const auto it = boxes_.find(id);
  if (it == boxes_.end()) return;
  const QPointer<QMessageBox> box = it->second;
  // The entry goes first and the copied pointer is used from here on, so the map no longer holds
  // the box while it closes.
  boxes_.erase(it);
  if (box) {
    box->disconnect(this);
    box->close();
  }
}

bool MainForm::isMainWindowVisible() const { return isVisible(); }

bool MainForm::isPlotVisible(Plot plot) const {
  const PlotWindow* window = plotWindow(plot);
  return window != nullptr && window->isVisible();
}

// Does nothing until the plot windows have been created.
void MainForm::redrawPlot(Plot plot) {
  if (PlotWindow* window = plotWindow(plot)) window->RedrawPlot();
}

void MainForm::quit(int exitStatus) {
  // A direct exit is ignored while the event loop is not running yet (a
  // failed start-up): queue it, so the loop ends as soon as it runs.
  QMetaObject::invokeMethod(qApp, [exitStatus] { QCoreApplication::exit(exitStatus); }, Qt::QueuedConnection);
}

// Tells the station once that the window is closing, whether the operator or closeOrderly closed
// it. Later close events are simply accepted.
void MainForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // From here on no click or tick reaches the controller: it is shutting down.
    closed_ = true;
    // Called directly, because forward would refuse it now that closed_ is set.
    if (handlers_ != nullptr) handlers_->RequestClose();
  }
  event->accept();
}

// The gate for button requests without arguments: nothing passes before setHandlers or after
// closing.
void MainForm::forward(void (StationRequests::*handler)()) {
  if (handlers_ != nullptr && !closed_) (handlers_->*handler)();
}

void MainForm::chooseFrequencyFile() {
  if (handlers_ == nullptr || closed_) return;
  std::optional<std::filesystem::path> chosen;
  // Run through runDialog so that a stop request arriving meanwhile closes the window only after
  // the chooser has returned and handlers_ has been used.
  runDialog([&] { chosen = fileChooser_(); });
  // An empty choice is passed on as well; the station has to handle it.
  handlers_->RequestProgramFile(chosen);
}

// Counts the dialogs whose nested event loops are on the stack, for closeOrderly. The destructor
// lowers the count on the way out, also when the dialog throws.
void MainForm::runDialog(const std::function<void()>& dialog) {
  struct OpenDialog {
    int& count;
    explicit OpenDialog(int& c) : count(c) { ++count; }
    ~OpenDialog() { --count; }
  } open(openDialogs_);
  dialog();
}

void MainForm::hostMessage(LogLevel level, std::string_view text) {
  if (station_ != nullptr) station_->HostMessage(level, text);
}

// Decides by what is on the screen, not by a stored flag, so a plot closed from its own title bar
// is opened by the next click.
void MainForm::togglePlot(Plot plot, std::string_view shownMessage, std::string_view hiddenMessage) {
  if (closed_) return;
  PlotWindow* window = plotWindow(plot);
  if (window == nullptr) return;
  if (!window->isVisible()) {
    window->show();
    window->raise();
    hostMessage(LogLevel::kInfo, shownMessage);
  } else {
    // Hidden, not destroyed: the window keeps its picture and settings.
    window->hide();
    hostMessage(LogLevel::kInfo, hiddenMessage);
  }
}

// Returns at once; the choice arrives as the action's triggered signal. With the window frame at
// (267, 111) the menu opens at (317, 161).
void MainForm::popUp(const char* menuName) {
  findChild<QMenu*>(menuName)->popup(frameGeometry().topLeft() + kPopupOffset);
}

void MainForm::showEditMenu() { popUp("PopupMenu1"); }

void MainForm::showHelpMenu() { popUp("PopupMenu2"); }

// The name is resolved against the current directory and turned into a file address, so special
// characters in the path are escaped and not read as part of an address.
bool MainForm::openInWorkingFolder(const QString& name) {
  return launcher_->openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(name)));
}

void MainForm::viewStationFile() {
  openInWorkingFolder("mervane.cfg");
  hostMessage(LogLevel::kInfo, "$HST:mervane.cfg watched");
}

void MainForm::viewTimeTable() {
  openInWorkingFolder("scheduler.cfg");
  hostMessage(LogLevel::kInfo, "$HST:scheduler.cfg watched");
}

void MainForm::showInfoPanel() {
  if (infoPanel_ == nullptr) return;
  infoPanel_->show();
  infoPanel_->raise();
  hostMessage(LogLevel::kInfo, "$HST:Info panel opened");
}

void MainForm::viewPocketGuide() {
  openInWorkingFolder("MervaneManual.pdf");
  hostMessage(LogLevel::kInfo, "$HST:MervaneManual.pdf watched");
}

// Joins the server setting and a document path and opens the result in the browser. Without a
// station or a setting the address has no scheme, so the warning is logged and nothing is started.
void MainForm::openManual(const char* document, std::string_view message) {
  // Only a web address is handed to the browser: the setting must not be
  // able to open a local file or start another kind of handler.
  QString base = station_ != nullptr ? QString::fromUtf8(station_->settings().manualserver.c_str()) : QString();
  while (base.endsWith('/')) base.chop(1);
  // Strict mode rejects a malformed address where the default mode would try to repair it.
  const QUrl url(base + QString::fromUtf8(document), QUrl::StrictMode);
  const bool web = url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
  if (web && launcher_->openUrl(url)) {
    hostMessage(LogLevel::kInfo, message);
  } else {
    hostMessage(LogLevel::kWarning, "$HST:Cannot open browser");
  }
}

void MainForm::openSoftwareManual() { openManual(kSoftwareManual, "$HST:Download SW-manual"); }

void MainForm::openHardwareManual() {
  openManual(kConstructionManual, "$HST:Download HW-manual");
}

void MainForm::openDataFolder() {
  // The station's data folder, or the station folder while there is none.
  QDir folder = QDir::current();
  if (station_ != nullptr && !station_->settings().datapath.view().empty()) {
    const QString data = QString::fromUtf8(station_->settings().datapath.c_str());
    // A relative setting is taken from the station folder: "data" under /srv/station gives
    // /srv/station/data, while an absolute path is kept. If the folder does not exist, the station
    // folder is opened instead.
    if (folder.exists(data)) folder.setPath(folder.absoluteFilePath(data));
  }
  if (launcher_->openUrl(QUrl::fromLocalFile(folder.absolutePath()))) {
    hostMessage(LogLevel::kInfo, "$HST:Open Explorer");
  } else {
    hostMessage(LogLevel::kWarning, "$HST:Cannot open folder");
  }
}

// The window is created on first use and kept, but its text is rebuilt at each call, so choosing
// the menu item again refreshes the list.
void MainForm::showSerialDevices() {
  if (serialDevices_ == nullptr) {
    serialDevices_ = std::make_unique<QPlainTextEdit>();
    serialDevices_->setObjectName("SerialDevices");
    serialDevices_->setWindowTitle("Serial devices");
    // An open device list must not keep the program running after the main window has closed.
    serialDevices_->setAttribute(Qt::WA_QuitOnClose, false);
    serialDevices_->setReadOnly(true);
    serialDevices_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    serialDevices_->setLineWrapMode(QPlainTextEdit::NoWrap);
    serialDevices_->resize(720, 320);
  }
  std::string setting;
  std::string port;
  // Without a configured port both strings stay empty, and the devices are still listed.
  if (station_ != nullptr && !station_->settings().rxcomport.view().empty()) {
    setting = station_->settings().rxcomport.view();
    port = PortDevicePath(setting, PortNumberFromName(setting, 0));
  }
  const DeviceUser user = CurrentDeviceUser();
  serialDevices_->setPlainText(
      QString::fromStdString(FormatSerialDevices(setting, port, ListSerialDevices("/dev", port, user), user)));
  serialDevices_->show();
  serialDevices_->raise();
  hostMessage(LogLevel::kInfo, "$HST:DevManager opened");
}

// Tries the names in table order and starts the first one found on the search path; the warning is
// reached only when none is installed.
void MainForm::openSystemMonitor() {
  for (const char* name : kSystemMonitors) {
    const QString program = launcher_->findProgram(QString::fromUtf8(name));
    if (program.isEmpty()) continue;
    launcher_->startProgram(program, {});
    hostMessage(LogLevel::kInfo, "$HST:TaskManager opened");
    return;
  }
  hostMessage(LogLevel::kWarning, "$HST:No system monitor installed");
}
