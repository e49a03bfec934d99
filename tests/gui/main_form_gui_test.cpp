// The main window: its controls as designed, the StationWindow requests, the
// events it forwards to the controller, and its close.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProperty>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "gui/desktop_launcher.h"
#include "gui/main_form.h"
#include "gui/modal_dialogs.h"
#include "gui/info_panel.h"
#include "gui/plot_window.h"
#include "gui/qt_test_application.h"
#include "support/measurement_drive.h"
#include "support/test_station.h"
#include "support/station_driver.h"

namespace {

using std::filesystem::path;

// Records every handler call by name, in order.
struct RecordingHandlers : StationRequests {
  // Tests compare this whole vector, so a missing, extra or misplaced call fails as surely as a
  // wrong one. Tests that look at one action clear it first.
  std::vector<std::string> calls;
  // Grows by one entry for each RequestProgramFile, in step with its entry in `calls`;
  // std::nullopt stands for a dialog that gave no file.
  std::vector<std::optional<path>> chosenFiles;

  // The id is written as its number, so TimerId::Main shows up as "TimerFired 0" and
  // TimerId::BoxClose as "TimerFired 4".
  void TimerFired(TimerId id) override { calls.push_back("TimerFired " + std::to_string(int(id))); }
  void MessageBoxAnswered(int id) override { calls.push_back("MessageBoxAnswered " + std::to_string(id)); }
  void RequestStart() override { calls.push_back("RequestStart"); }
  void RequestStop() override { calls.push_back("RequestStop"); }
  void RequestAutomatic() override { calls.push_back("RequestAutomatic"); }
  void RequestManual() override { calls.push_back("RequestManual"); }
  void RequestOverview() override { calls.push_back("RequestOverview"); }
  void RequestProgramFile(const std::optional<path>& chosen) override {
    calls.push_back("RequestProgramFile");
    chosenFiles.push_back(chosen);
  }
  void RequestClose() override { calls.push_back("RequestClose"); }
};

// Records what the menus ask the desktop to open or start; answers as told.
struct RecordingLauncher : DesktopLauncher {
  // The address is kept before the answer is given, so a test with `opens` false can still check
  // what was handed over.
  bool openUrl(const QUrl& url) override {
    opened.push_back(url);
    return opens;
  }
  bool startProgram(const QString& program, const QStringList& arguments) override {
    started.push_back(program);
    startedArguments.push_back(arguments);
    return true;
  }
  // A program is found only if the test put its name into `installed`: "xfce4-taskmanager" then
  // gives "/usr/bin/xfce4-taskmanager". With the list empty every search gives a null string, so
  // the result does not depend on the machine running the test.
  QString findProgram(const QString& name) const override {
    return installed.contains(name) ? "/usr/bin/" + name : QString();
  }

  bool opens = true;
  QStringList installed;
  std::vector<QUrl> opened;
  std::vector<QString> started;
  std::vector<QStringList> startedArguments;
};

// A real main window and a real station, joined one way only: the station shows its status and
// messages in the form, while the form's clicks and ticks end in `handlers`, where they are
// recorded and not acted on. Tests that need the station to act drive it through StationDriver or
// TestStation. The members are built in the order they are declared and destroyed in reverse, and
// that order matters, as noted at each of them.
class MainFormTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so the station already exists when the recorders are put in
  // place.
  MainFormTest() {
    form.setHandlers(&handlers);
    form.setLauncher(&launcher);
  }

  // The host messages written since the memo was last cleared, without their time.
  std::vector<std::string> hostMessages() {
    std::vector<std::string> texts;
    const QStringList lines = control<QPlainTextEdit>("Receivermessages")->toPlainText().split('\n');
    for (const QString& line : lines) {
      // Cuts off whatever stands before the marker: in "12:00:00 $HST:Application just created" it
      // is found at 9, and the text from there on is kept. Lines without the marker, such as the
      // memo's designed first line "Receivermessages", are left out.
      const qsizetype at = line.indexOf("$HST:");
      if (at >= 0) texts.push_back(line.mid(at).toStdString());
    }
    return texts;
  }

  // Triggers the action itself, so the menu it belongs to need not be open.
  void trigger(const char* menuItem) { control<QAction>(menuItem)->trigger(); }

  // Writes the station file (its output folders the working folder, and
  // `lines`) and has the station read it, at start-up or as the periodic
  // read does.
  void readStationFile(const std::string& lines, bool atStartup = false) {
    // `lines` comes after the four folders, so a test can name one of them again:
    // "[datapath]=data/" then follows "[datapath]=./" and is the one that counts.
    folder.write("mervane.cfg", "[logpath]=./\n[datapath]=./\n[lcpath]=./\n[ovspath]=./\n" + lines);
    StationDriver(station).ReadStationConfig(atStartup);
  }

  // Looks through all descendants of the form for an object with this name and this type. A miss
  // is recorded as a failure here and returned as null, so a caller that goes on to use the
  // pointer in several checks can assert on it first.
  template <typename T = QObject>
  T* control(const char* name) {
    T* found = form.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Delivers a timer's timeout as the event loop would, without waiting for it.
  void fire(const char* timerName) {
    // Calls the signal by its name through the meta-object, which works for a stopped timer too
    // and leaves its running state alone. The assertion ends only this helper, not the test that
    // called it.
    ASSERT_TRUE(QMetaObject::invokeMethod(control<QTimer>(timerName), "timeout"));
  }

  // Qt needs its application object before the first widget is made, so this has to stay ahead of
  // `form`.
  QApplication& app = testApplication();  // before any widget
  // The form is given pointers to this and to `launcher`. Both are declared before it so that they
  // are still there while it is destroyed.
  RecordingHandlers handlers;
  RecordingLauncher launcher;
  MainForm form;
  // The windows' data source and the host log of the plot buttons and menus,
  // in its station folder, the working folder.
  TestStation test;
  // These three refer to members of `test` and must therefore be declared after it.
  TempFolder& folder = test.folder;
  StationQueue& gui = test.gui;
  ManualClock& clock = test.clock;
  // Comes last because building the station needs both the form as its window and the form's timer
  // driver. It is destroyed with `test`, before the form it shows its status in.
  Station& station = test.withWindow(form).withTimers(form.timerDriver()).build();
};

// Push buttons and radio buttons are both read through QAbstractButton. A plain frame or the
// progress bar matches none of the casts and gives an empty string, which is what the design table
// holds for them.
QString captionOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) return memo->toPlainText();
  return {};
}

TEST_F(MainFormTest, ControlsHaveTheirDesignKindCaptionAndGeometry) {
  struct Design {
    const char* name;
    const char* kind;
    const char* caption;
    QRect geometry;
  };
  const Design designs[] = {
      {"Label5", "QLabel", "Receiverstate", {8, 0, 91, 14}},
      {"Label2", "QLabel", "Date", {240, 0, 28, 14}},
      {"Receivermessages", "QPlainTextEdit", "Receivermessages", {8, 16, 313, 129}},
      {"Bevel5", "QFrame", "", {8, 152, 313, 33}},
      {"ProgressBar1", "QProgressBar", "", {16, 160, 161, 18}},
      {"Percent", "QLabel", "Percent", {184, 162, 49, 14}},
      {"Bevel8", "QFrame", "", {8, 192, 313, 25}},
      {"Label20", "QLabel", "Schedulerentry", {16, 198, 98, 14}},
      {"Label1", "QLabel", "PC-time", {192, 198, 49, 14}},
      {"Label3", "QLabel", "Main functions", {16, 225, 98, 14}},
      {"Bevel6", "QFrame", "", {8, 228, 313, 149}},
      {"EEPROMButton", "QPushButton", "Select frequencyfile", {16, 244, 165, 25}},
      {"Button5", "QPushButton", "Lightcurve y(t)", {192, 244, 121, 25}},
      {"StartButton", "QPushButton", "Start measurement", {16, 276, 165, 25}},
      {"SpectrumButton2D", "QPushButton", "Spectrum y(f)", {192, 276, 121, 25}},
      {"StopButton", "QPushButton", "Stop measurement", {16, 308, 165, 25}},
      {"SpectrumButton3D", "QPushButton", "Spectrum y(f,t)", {192, 308, 121, 25}},
      {"RadioButton1", "QRadioButton", "Automatic", {192, 336, 113, 17}},
      {"Overview", "QPushButton", "Save spectral overview", {16, 342, 165, 25}},
      {"RadioButton2", "QRadioButton", "Manual", {192, 352, 113, 17}},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    const auto* widget = control<QWidget>(d.name);
    ASSERT_NE(widget, nullptr);
    // The meta-object gives the name of the widget's own class, so a subclass that declares
    // Q_OBJECT would not pass for its base class.
    EXPECT_STREQ(widget->metaObject()->className(), d.kind);
    EXPECT_EQ(captionOf(widget), d.caption);
    EXPECT_EQ(widget->geometry(), d.geometry);
    // A widget's geometry is relative to its parent, so the rectangles in the table mean the same
    // thing only if all controls sit directly on the central widget.
    EXPECT_EQ(widget->parentWidget(), form.centralWidget()) << "coordinates are the client area's";
  }
}

TEST_F(MainFormTest, WindowHasItsClientSizePositionAndFixedWidthFont) {
  // The window has not been shown, so its layout has not run yet; without this call the central
  // widget would not have its final size.
  form.layout()->activate();
  EXPECT_EQ(form.objectName(), "MainForm");
  EXPECT_EQ(form.centralWidget()->size(), QSize(346, 445));
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(267, 111));
  // QFontInfo describes the font that was really found on the system, whereas the widget's QFont
  // would only repeat what was asked for.
  const QFontInfo font(control<QWidget>("Receivermessages")->font());
  EXPECT_TRUE(font.fixedPitch()) << font.family().toStdString();
  EXPECT_EQ(font.pixelSize(), 11);
}

TEST_F(MainFormTest, TabOrderFollowsTheDesign) {
  const std::vector<QString> expected = {
      "ProgressBar1", "EEPROMButton", "StartButton",      "StopButton",
      "SpectrumButton2D", "SpectrumButton3D", "Button5", "Receivermessages",
      "RadioButton1", "RadioButton2", "Overview"};
  std::vector<QString> order;
  QWidget* start = control<QWidget>("ProgressBar1");
  // The focus chain is a ring that runs through all widgets of the window, labels and frames
  // included. The walk starts at the progress bar, keeps the names listed in `expected` and stops
  // when it is back at the start; the check comes at the end of the loop because the first widget
  // already equals `start`.
  QWidget* widget = start;
  do {
    if (std::find(expected.begin(), expected.end(), widget->objectName()) != expected.end()) {
      order.push_back(widget->objectName());
    }
    widget = widget->nextInFocusChain();
  } while (widget != start);
  EXPECT_EQ(order, expected);
}

TEST_F(MainFormTest, MemoProgressBarAndOperationChoiceStartAsDesigned) {
  const auto* memo = control<QPlainTextEdit>("Receivermessages");
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const auto* bar = control<QProgressBar>("ProgressBar1");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_TRUE(control<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_FALSE(control<QRadioButton>("RadioButton2")->isChecked());
}

TEST_F(MainFormTest, MenuBarAndPopupMenusCarryTheirCaptions) {
  // Object names are compared along with the captions because the other tests reach the menu items
  // by those names.
  std::vector<std::pair<QString, QString>> bar;
  for (const QAction* action : form.menuBar()->actions()) bar.emplace_back(action->objectName(), action->text());
  EXPECT_EQ(bar, (std::vector<std::pair<QString, QString>>{{"Edit1", "Edit"}, {"Help1", "Help"}}));

  const auto items = [this](const char* menu) {
    std::vector<std::pair<QString, QString>> result;
    for (const QAction* action : control<QMenu>(menu)->actions()) result.emplace_back(action->objectName(), action->text());
    return result;
  };
  EXPECT_EQ(items("PopupMenu1"), (std::vector<std::pair<QString, QString>>{
                                     {"FileView1", "mervane.cfg"}, {"Schedulercfg1", "scheduler.cfg"}}));
  EXPECT_EQ(items("PopupMenu2"),
            (std::vector<std::pair<QString, QString>>{
                {"OnlineInfos1", "System and Version Infos"},
                {"OperatingManual1", "Local Pocket Guide (PDF viewer needed)"},
                {"test1", "Download Latest Software Setup Guide"},
                {"DownloadLatestHardwareManual1", "Download Latest Construction Manual"},
                {"GotoMervaneFolder1", "Open data folder"},
                {"DeviceManager1", "Serial devices"},
                {"TaskManager1", "System monitor"}}));
}

TEST_F(MainFormTest, TimersHaveTheirIntervalsStartStoppedAndForwardTheirTicks) {
  const struct {
    TimerId id;
    const char* name;
    int intervalMs;
    const char* handler;
  } timers[] = {{TimerId::Main, "Timer", 60, "TimerFired 0"},
                {TimerId::AutoRestart, "Timer1", 3000, "TimerFired 1"},
                {TimerId::PowerOnStart, "Timer2", 150, "TimerFired 2"},
                {TimerId::ReceiverWatchdog, "Timer3", 1000, "TimerFired 3"},
                {TimerId::BoxClose, "BoxTimer", 1000, "TimerFired 4"}};
  for (const auto& t : timers) {
    SCOPED_TRACE(t.name);
    auto* timer = control<QTimer>(t.name);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), t.intervalMs);
    // Building the form and the station must not start a timer; they run only once the driver is
    // told to.
    EXPECT_FALSE(timer->isActive());

    // The period is handed over with each call, and the interval is checked again afterwards:
    // TimerPeriod has to agree with the interval the form gave the timer when it was made.
    form.timerDriver().setRunning(t.id, true, TimerPeriod(t.id));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), t.intervalMs);
    form.timerDriver().setRunning(t.id, false, TimerPeriod(t.id));
    EXPECT_FALSE(timer->isActive());

    handlers.calls.clear();
    // The timer has just been stopped, so the one recorded call comes from this hand-made timeout
    // and not from a real tick.
    fire(t.name);
    EXPECT_EQ(handlers.calls, std::vector<std::string>{t.handler});
  }
}

TEST_F(MainFormTest, EnablingARunningTimerDoesNotRestartIt) {
  auto* timer = control<QTimer>("Timer1");
  form.timerDriver().setRunning(TimerId::AutoRestart, true, TimerPeriod(TimerId::AutoRestart));
  // A restart would stop and start the timer, which shows as changes of "active".
  int activeChanges = 0;
  // The notifier calls back only as long as this object lives, so it has to be kept in a variable.
  // It is attached after the first start, which is therefore not counted.
  const QPropertyNotifier watch = timer->bindableActive().addNotifier([&] { ++activeChanges; });
  form.timerDriver().setRunning(TimerId::AutoRestart, true, TimerPeriod(TimerId::AutoRestart));
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(activeChanges, 0);
}

TEST_F(MainFormTest, ClicksReachTheirHandlers) {
  const struct {
    const char* control;
    const char* handler;
  } clicks[] = {{"StartButton", "RequestStart"},
                {"StopButton", "RequestStop"},
                {"Overview", "RequestOverview"},
                {"RadioButton2", "RequestManual"},
                {"RadioButton1", "RequestAutomatic"}};
  // The order of the table matters for the two radio buttons. RadioButton1 is checked at the
  // start, so RadioButton2 has to be clicked first; otherwise the click on RadioButton1 would
  // change nothing and report nothing.
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.control);
    handlers.calls.clear();
    control<QAbstractButton>(c.control)->click();
    EXPECT_EQ(handlers.calls, std::vector<std::string>{c.handler});
  }
  // Clicking the operation already selected changes nothing and is not reported.
  handlers.calls.clear();
  // The loop ended with RadioButton1, so it is the selected one here.
  control<QAbstractButton>("RadioButton1")->click();
  EXPECT_TRUE(handlers.calls.empty());
  EXPECT_TRUE(control<QRadioButton>("RadioButton1")->isChecked());
}

TEST_F(MainFormTest, FrequencyFileButtonPassesTheDialogsAnswer) {
  // The second answer is a dialog closed without a choice. The form must pass that on as well, as
  // an empty optional, and leave it to the handler to do nothing.
  const std::optional<path> answers[] = {path("/data/FRQ00010.CFG"), std::nullopt};
  for (const std::optional<path>& answer : answers) {
    form.setFileChooser([answer] { return answer; });
    handlers.chosenFiles.clear();
    control<QAbstractButton>("EEPROMButton")->click();
    // Asserted before front() is read, which needs at least one entry.
    ASSERT_EQ(handlers.chosenFiles.size(), 1u);
    EXPECT_EQ(handlers.chosenFiles.front(), answer);
  }
}

TEST(FrequencyFileDialog, OffersFrequencyProgramsInAnyCase) {
  testApplication();
  const std::unique_ptr<QFileDialog> dialog = makeFrequencyFileDialog(nullptr);
  EXPECT_EQ(dialog->objectName(), "OpenDialog1");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  ASSERT_EQ(dialog->nameFilters().size(), 1);
  EXPECT_TRUE(dialog->nameFilters().front().startsWith("frequencyfile (")) << dialog->nameFilters().front().toStdString();

  // The dialog lists the files whose names match the filter's pattern.
  const QString filter = dialog->nameFilters().front();
  // Takes what stands between the brackets: everything after the first "(", less the closing ")"
  // at the end. "frequencyfile (X)" would give "X".
  const QString pattern = filter.section('(', 1).chopped(1);
  // The converted expression is anchored at both ends, which is why "frq00001.cfg.bak" and
  // "oldfrq1.cfg" must fail. It also tells upper from lower case, so the pattern itself has to
  // allow both for each letter; "Frq12345.Cfg" checks a mixture.
  const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(pattern));
  const struct {
    const char* name;
    bool offered;
  } files[] = {{"frq00001.cfg", true},  {"FRQ00001.CFG", true},      {"Frq12345.Cfg", true},
               {"CAL00001.prn", false}, {"frq00001.cfg.bak", false}, {"oldfrq1.cfg", false}};
  for (const auto& f : files) EXPECT_EQ(matcher.match(f.name).hasMatch(), f.offered) << f.name;
}

TEST_F(MainFormTest, StatusCaptionsEnabledControlsProgressAndMemoReachTheWidgets) {
  StationStatus status;  // manual operation, no program yet
  form.showStatus(status);
  EXPECT_FALSE(control<QWidget>("StartButton")->isEnabled());
  EXPECT_FALSE(control<QWidget>("Label20")->isEnabled());
  // The same status object is changed and shown again throughout this test, so each step also
  // shows that showStatus takes in a change to a window that already has a state.
  status.programLoaded = true;
  form.showStatus(status);
  EXPECT_TRUE(control<QWidget>("StartButton")->isEnabled());

  status.programButtonText = "Loading...";
  status.windowTitle = "Mervane station";
  status.applicationTitle = "Mervane  LPD";
  form.showStatus(status);
  EXPECT_EQ(control<QAbstractButton>("EEPROMButton")->text(), "Loading...");
  EXPECT_EQ(form.windowTitle(), "Mervane station");
  EXPECT_EQ(QCoreApplication::applicationName(), "Mervane  LPD");
  // No display name is set, so no window title gets one appended: the
  // display name still follows the application's name.
  QCoreApplication::setApplicationName("renamed");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "renamed");

  // A label grows with its text, like the clock line does every tick.
  status.clockLine = "Time: 12:34:56";
  form.showStatus(status);
  const auto* clock = control<QLabel>("Label1");
  EXPECT_EQ(clock->text(), "Time: 12:34:56");
  EXPECT_EQ(clock->pos(), QPoint(192, 198));
  // Checks the text against the font's own measure, since a label left at its designed 49 pixels
  // would cut the longer clock line.
  EXPECT_GE(clock->width(), clock->fontMetrics().horizontalAdvance(clock->text()));

  // The order of the values matters. QProgressBar ignores a value outside its range and keeps the
  // old one, so passing -5 straight on would leave the bar at 100 from the step before; reading 0
  // shows that the form limits the value first.
  const struct {
    int requested;
    int shown;
  } progress[] = {{0, 0}, {57, 57}, {100, 100}, {130, 100}, {-5, 0}};
  for (const auto& p : progress) {
    status.progress = p.requested;
    form.showStatus(status);
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), p.shown) << p.requested;
  }

  auto* memo = control<QPlainTextEdit>("Receivermessages");
  form.appendMemo("12:00:00 $HST:Application just created");
  // The designed caption is ordinary text in the memo, so the first message goes below it;
  // clearing the memo takes the caption away too.
  EXPECT_EQ(memo->toPlainText(), "Receivermessages\n12:00:00 $HST:Application just created");
  form.clearMemo();
  EXPECT_EQ(memo->toPlainText(), "");
}

TEST_F(MainFormTest, MessagesGoThroughThePresenter) {
  std::vector<std::pair<std::string, std::string>> shown;
  // With a presenter set, no box is opened. It gets the text and the caption but not the id that
  // showMessage was called with.
  form.setMessagePresenter([&](const std::string& text, const std::string& caption) {
    shown.emplace_back(text, caption);
  });
  form.showMessage(1, "Check COM-port/USB-adapter", "Serial port is not responding");
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"Check COM-port/USB-adapter", "Serial port is not responding"}}));
}

TEST_F(MainFormTest, ABoxIsShownWithoutWaitingAndAnsweredOrClosedByTheStation) {
  form.show();
  form.showMessage(7, "Path does not exist", "Datafile path error");  // returns at once
  // The box can be looked up here only because showMessage came back while it was still open. A
  // call that waited for the answer would never reach this line.
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Path does not exist");
  EXPECT_EQ(box->windowTitle(), "Datafile path error");
  box->button(QMessageBox::Ok)->click();
  // The answer carries the id given to showMessage, which is how the station can tell which of its
  // boxes was answered.
  EXPECT_EQ(handlers.calls, std::vector<std::string>{"MessageBoxAnswered 7"});

  form.showMessage(8, "Check Mervane power and serial connection", "Mervane is not responding");
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  form.closeMessage(8);  // timed out: no answer reaches the station
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The list still holds only the answer to box 7: closing box 8 from the station's side must not
  // look like a click by the user.
  EXPECT_EQ(handlers.calls, std::vector<std::string>{"MessageBoxAnswered 7"});
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
  // Returning false lets the event go on to the widget, so the window paints as usual and is
  // merely counted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Hidden plot windows do no drawing work while samples stream in; opened
// as --plot-windows opens them (as their buttons do), each is drawn.
TEST_F(MainFormTest, OnlyShownPlotWindowsAreDrawnAndAllThreeOpenAtStart) {
  test.writeStationFile(test.stationFile());
  test.startUp();
  // Eight channels at one sweep a second, so that each sweep sent below stands for one second of
  // measuring.
  ASSERT_TRUE(test.load(ProgramText(8, 1)));
  ASSERT_TRUE(StartMeasuring(station));
  form.createSecondaryWindows(station);
  form.show();
  const Plot plots[] = {Plot::Spectrum, Plot::Spectrogram, Plot::Lightcurve};
  // Held by pointer because QObject cannot be copied or moved, and because the windows keep the
  // address of their filter while this vector grows.
  std::vector<std::unique_ptr<PaintCounter>> counters;
  for (Plot plot : plots) {
    counters.push_back(std::make_unique<PaintCounter>());
    form.plotWindow(plot)->installEventFilter(counters.back().get());
  }
  std::string sweep;
  // One four-character sample for each of the eight channels, 32 characters for a whole sweep.
  for (int k = 0; k < 8; ++k) sweep += "0400";
  const auto stream = [&](int sweeps) {
    for (int n = 0; n < sweeps; ++n) test.receive(sweep);
    // Qt only queues a repaint when a window asks for one. Without this pass the paint counters
    // would stay at 0 for shown windows too.
    QApplication::processEvents();
  };
  test.receive("\x02");
  stream(8);  // eight seconds of sweeps: four refresh points
  for (std::size_t i = 0; i < std::size(plots); ++i) {
    SCOPED_TRACE(i);
    // Two separate counts: redrawCount tells whether the window was asked to draw its plot, the
    // event filter whether Qt painted it. Both must stay at 0 while the window is hidden.
    EXPECT_EQ(form.plotWindow(plots[i])->redrawCount(), 0);
    EXPECT_EQ(counters[i]->paints, 0);
  }

  // Drops the messages of the start-up, the load and the start, so that only those of the three
  // opened windows are compared.
  control<QPlainTextEdit>("Receivermessages")->clear();
  form.openPlotWindows();
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:XY plot selected", "$HST:XYZ plot selected",
                                                      "$HST:Yt plot selected"}));
  stream(8);
  for (std::size_t i = 0; i < std::size(plots); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(form.isPlotVisible(plots[i]));
    EXPECT_GT(form.plotWindow(plots[i])->redrawCount(), 0);
    EXPECT_GT(counters[i]->paints, 0);
  }
  form.openPlotWindows();  // already open: none is hidden again
  for (Plot plot : plots) EXPECT_TRUE(form.isPlotVisible(plot));
}

// A label of the main window (a fixed-pitch face) is measured again only
// when its text can need another width: a plain text of another length.
TEST_F(MainFormTest, ALabelIsMeasuredAgainOnlyWhenItsWidthCanChange) {
  auto* clock = control<QLabel>("Label1");
  // Equal length means equal width only in a fixed-pitch face, so the rest of the test makes sense
  // only if such a font was found.
  ASSERT_TRUE(QFontInfo(clock->font()).fixedPitch());
  StationStatus status;
  status.clockLine = "Time: 12:34:56 UTC";
  form.showStatus(status);
  EXPECT_EQ(clock->width(), clock->sizeHint().width());
  const int measured = clock->width();
  // The odd width serves as a mark: if it is still there after the next text, the label was not
  // measured; if it is gone, it was.
  clock->resize(measured + 7, clock->height());  // a width no measurement gives

  status.clockLine = "Time: 12:34:57 UTC";  // as long: as wide
  form.showStatus(status);
  EXPECT_EQ(clock->text(), "Time: 12:34:57 UTC");
  EXPECT_EQ(clock->width(), measured + 7);

  // The text before has 18 characters. The first of these has 17, the second 18 again, and the
  // third also 18 but with a degree sign, which may come from another font with another width.
  // Each must lead to a new measurement.
  for (const char* text : {"Time: 2:34:58 UTC", "Time: 12:34:59 UTC", "Time: 12:35:00 \u00b0C!"}) {
    SCOPED_TRACE(text);
    status.clockLine = text;  // shorter, longer again, the same length with a character beyond ASCII
    form.showStatus(status);
    EXPECT_EQ(clock->width(), clock->sizeHint().width());
    // Puts the mark back, so that the next text has to remove it by a measurement of its own.
    clock->resize(clock->width() + 7, clock->height());
  }
}

TEST_F(MainFormTest, SecondaryWindowsAreCreatedHiddenAndReachedThroughThePlotRequests) {
  EXPECT_FALSE(form.isPlotVisible(Plot::Spectrum));
  form.redrawPlot(Plot::Spectrum);  // before the windows exist: nothing to draw
  StationStatus status;
  // There is no info panel yet to show this line. The check of "Label1" at the end of the test
  // makes sure that it was not kept and shown later.
  status.programLine = "dropped";
  form.showStatus(status);

  form.createSecondaryWindows(station);
  const struct {
    Plot plot;
    const char* name;
  } plots[] = {{Plot::Spectrum, "Form1"}, {Plot::Spectrogram, "Form2"}, {Plot::Lightcurve, "Form3"}};
  for (const auto& p : plots) {
    SCOPED_TRACE(p.name);
    PlotWindow* window = form.plotWindow(p.plot);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), p.name);
    EXPECT_FALSE(form.isPlotVisible(p.plot));
    window->show();
    EXPECT_TRUE(form.isPlotVisible(p.plot));
    window->close();
    EXPECT_FALSE(form.isPlotVisible(p.plot));

    // The window has just been closed, yet the count goes up by exactly one: redrawPlot draws
    // whenever it is called. Sparing hidden windows the work is therefore up to whoever decides to
    // call it.
    const int before = window->redrawCount();
    form.redrawPlot(p.plot);
    EXPECT_EQ(window->redrawCount(), before + 1);
  }
  // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the outer edge
  // before the gap of 10. A frame at x = 100 that is 350 wide has right() = 449, and the window
  // goes to 460.
  EXPECT_EQ(form.plotWindow(Plot::Spectrum)->pos(),
            QPoint(form.frameGeometry().right() + 1 + 10, form.frameGeometry().top()));

  ASSERT_NE(form.infoPanel(), nullptr);
  EXPECT_TRUE(form.infoPanel()->isHidden());
  const auto* diskSpace = form.infoPanel()->findChild<QLabel*>("Label15");
  // Already filled in before any status has reached the panel.
  EXPECT_TRUE(diskSpace->text().contains(" percent of the space on ./ is free: ")) << diskSpace->text().toStdString();
  status.programLine.clear();  // an empty line keeps the panel's own caption
  status.freeSpaceLine = "25.000 percent of the space on drive D: is free: 24414062 KB";
  form.showStatus(status);
  EXPECT_EQ(diskSpace->text(), "25.000 percent of the space on drive D: is free: 24414062 KB");
  // The new text is longer than the one written at creation, so the label has to grow with it.
  EXPECT_GE(diskSpace->width(), diskSpace->sizeHint().width());
  EXPECT_EQ(form.infoPanel()->findChild<QLabel*>("Label1")->text(), "Filename frequency program:");
}

TEST_F(MainFormTest, CloseRunsTheShutdownOnceAndThenForwardsNothing) {
  form.show();
  EXPECT_TRUE(form.isMainWindowVisible());
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isMainWindowVisible());
  form.show();
  EXPECT_TRUE(form.close());
  // One entry for two closes: showing the window again does not make the shutdown run a second
  // time.
  EXPECT_EQ(handlers.calls, std::vector<std::string>{"RequestClose"});

  // After the close neither a late timeout nor a click may reach the handlers, since the station
  // has already been told to shut down.
  fire("Timer");
  control<QAbstractButton>("StartButton")->click();
  EXPECT_EQ(handlers.calls, std::vector<std::string>{"RequestClose"});
}

TEST_F(MainFormTest, QuitBeforeTheEventLoopRunsEndsTheLoopWhenItStartsWithItsStatus) {
  // QCoreApplication::exit() has no effect before exec() is running, so the form has to hold on to
  // the request and its status until the loop turns.
  form.quit(3);
  // Should the request be lost, end the loop after a bounded number of passes.
  int passes = 0;
  QTimer guard;
  // An interval of 0 fires once in each pass of the event loop, so `passes` counts passes and not
  // time.
  guard.setInterval(0);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    // Status 1 differs from the expected 3, so a lost request ends as a failed check and not as a
    // test that hangs.
    if (++passes > 1000) QApplication::exit(1);
  });
  guard.start();
  EXPECT_EQ(QApplication::exec(), 3);
}

struct PlotButtonCase {
  const char* button;
  Plot plot;
  const char* shown;
  const char* hidden;

  // GoogleTest finds this by argument type and prints the button's name for a failing case instead
  // of the bytes of the struct.
  friend void PrintTo(const PlotButtonCase& c, std::ostream* out) { *out << c.button; }
};

// MainFormTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlotButtonTest : public MainFormTest, public ::testing::WithParamInterface<PlotButtonCase> {};

TEST_P(PlotButtonTest, ShowsThenHidesItsWindowAndCloseBoxCountsAsHidden) {
  const PlotButtonCase& c = GetParam();
  form.createSecondaryWindows(station);
  form.clearMemo();
  auto* button = control<QAbstractButton>(c.button);
  button->click();
  EXPECT_TRUE(form.isPlotVisible(c.plot));
  button->click();
  EXPECT_FALSE(form.isPlotVisible(c.plot));
  ASSERT_NE(form.plotWindow(c.plot), nullptr) << "hiding keeps the window";

  button->click();
  // Closing by the box goes past the button. The next click must show the window, not hide it,
  // which works only if the button goes by the window's real visibility and not by a flag it flips
  // with each click.
  form.plotWindow(c.plot)->close();  // its own close box
  button->click();
  EXPECT_TRUE(form.isPlotVisible(c.plot));
  // Four clicks, four messages: the close box itself writes none. That is why two "selected" lines
  // follow each other at the end.
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{c.shown, c.hidden, c.shown, c.shown}));
}

INSTANTIATE_TEST_SUITE_P(
    AllPlots, PlotButtonTest,
    ::testing::Values(PlotButtonCase{"SpectrumButton2D", Plot::Spectrum, "$HST:XY plot selected", "$HST:XY plot hidden"},
                      PlotButtonCase{"SpectrumButton3D", Plot::Spectrogram, "$HST:XYZ plot selected",
                                     "$HST:XYZ plot hidden"},
                      PlotButtonCase{"Button5", Plot::Lightcurve, "$HST:Yt plot selected", "$HST:Yt plot hidden"}),
    [](const auto& info) { return std::string(info.param.button); });

TEST_F(MainFormTest, EditAndHelpPopUpTheirMenusFiftyPixelsIntoTheWindow) {
  form.show();
  for (const auto& [item, menu] : {std::pair{"Edit1", "PopupMenu1"}, std::pair{"Help1", "PopupMenu2"}}) {
    SCOPED_TRACE(item);
    trigger(item);
    auto* popup = control<QMenu>(menu);
    EXPECT_TRUE(popup->isVisible());
    // The position of a menu is given in screen coordinates, so it is compared with the window's
    // outer corner on the screen.
    EXPECT_EQ(popup->pos(), form.frameGeometry().topLeft() + QPoint(50, 50));
    popup->hide();
  }
}

TEST_F(MainFormTest, MenuItemsOpenTheWorkingFolderFilesAndSayWhatTheyOpened) {
  form.createSecondaryWindows(station);
  // The fixture's station folder is the working folder, and the expected file addresses are built
  // from it.
  const QString here = QDir::currentPath();
  const struct {
    const char* item;
    QString url;
    const char* message;
  } items[] = {
      {"FileView1", QUrl::fromLocalFile(here + "/mervane.cfg").toString(), "$HST:mervane.cfg watched"},
      {"Schedulercfg1", QUrl::fromLocalFile(here + "/scheduler.cfg").toString(), "$HST:scheduler.cfg watched"},
      {"OperatingManual1", QUrl::fromLocalFile(here + "/MervaneManual.pdf").toString(),
       "$HST:MervaneManual.pdf watched"},
      {"GotoMervaneFolder1", QUrl::fromLocalFile(here).toString(), "$HST:Open Explorer"},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.item);
    form.clearMemo();
    // Only the address of the current item may be left when the size is checked below.
    launcher.opened.clear();
    trigger(c.item);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toString(), c.url);
    EXPECT_EQ(hostMessages(), std::vector<std::string>{c.message});
  }
  EXPECT_TRUE(launcher.started.empty());

  // With a data folder, the folder item opens that one.
  QDir(here).mkdir("data");
  // The setting ends in a slash, but the address that is opened does not: "data/" becomes the
  // working folder plus "/data".
  readStationFile("[datapath]=data/\n");
  launcher.opened.clear();
  trigger("GotoMervaneFolder1");
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0].toString(), QUrl::fromLocalFile(here + "/data").toString());
}

TEST_F(MainFormTest, FailedStartsAreReportedOnlyWhereTheItemChecksThem) {
  form.createSecondaryWindows(station);
  launcher.opens = false;  // no desktop application answers
  // The launcher refuses all three. The two file items report "watched" all the same, because they
  // do not look at the answer; only the folder item turns the refusal into a message of its own.
  for (const auto& [item, message] :
       {std::pair{"FileView1", "$HST:mervane.cfg watched"}, std::pair{"OperatingManual1", "$HST:MervaneManual.pdf watched"},
        std::pair{"GotoMervaneFolder1", "$HST:Cannot open folder"}}) {
    SCOPED_TRACE(item);
    form.clearMemo();
    trigger(item);
    EXPECT_EQ(hostMessages(), std::vector<std::string>{message});
  }
}

TEST_F(MainFormTest, DownloadItemsOpenTheManualServersDocumentsInTheBrowser) {
  form.createSecondaryWindows(station);
  struct Case {
    const char* server;
    bool browserOpens;
    const char* expectedUrl;  // nullptr: nothing is handed to the browser
    const char* softwareMessage;
  };
  // No server first: a station file read keeps a setting it names no value for.
  const Case cases[] = {
      {"", true, nullptr, "$HST:Cannot open browser"},  // no server configured
      {"https://manuals.example.org", true, "https://manuals.example.org/Documents/MERVANE/MERVANESoftwareSetup.pdf",
       "$HST:Download SW-manual"},
      {"https://manuals.example.org", false, "https://manuals.example.org/Documents/MERVANE/MERVANESoftwareSetup.pdf",
       "$HST:Cannot open browser"},
      {"https://manuals.example.org/", true, "https://manuals.example.org/Documents/MERVANE/MERVANESoftwareSetup.pdf",
       "$HST:Download SW-manual"},
      {"file:///etc", true, nullptr, "$HST:Cannot open browser"},        // not a web address
      {"https://exa%mple.org", true, nullptr, "$HST:Cannot open browser"},  // no valid address
  };
  // A server with and without a closing slash must give the same address, with one slash before
  // "Documents". A browser that does not open still gets the address, whereas a missing, non-web
  // or malformed server is stopped before the launcher; the user sees the same message in all of
  // these cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    readStationFile(std::string("[manualserver]=") + c.server + "\n");
    launcher.opens = c.browserOpens;
    launcher.opened.clear();
    form.clearMemo();
    trigger("test1");
    if (c.expectedUrl == nullptr) {
      EXPECT_TRUE(launcher.opened.empty());
    } else {
      ASSERT_EQ(launcher.opened.size(), 1u);
      EXPECT_EQ(launcher.opened[0].toString(), c.expectedUrl);
    }
    EXPECT_EQ(hostMessages(), std::vector<std::string>{c.softwareMessage});
  }

  // Plain http is accepted as well as https, and the scheme is kept as it was written in the
  // setting.
  readStationFile("[manualserver]=http://manuals.example.org\n");
  launcher.opens = true;
  launcher.opened.clear();
  form.clearMemo();
  trigger("DownloadLatestHardwareManual1");
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0].toString(), "http://manuals.example.org/Documents/MERVANE/MERVANEConstruction.pdf");
  EXPECT_EQ(hostMessages(), std::vector<std::string>{"$HST:Download HW-manual"});
}

TEST_F(MainFormTest, TaskManagerStartsAnInstalledSystemMonitorOrSaysThereIsNone) {
  form.createSecondaryWindows(station);
  form.clearMemo();
  // Nothing is installed yet, so this first try must start no program and only leave a message.
  trigger("TaskManager1");
  EXPECT_TRUE(launcher.started.empty());
  launcher.installed = {"xfce4-taskmanager"};
  trigger("TaskManager1");
  EXPECT_EQ(launcher.started, std::vector<QString>{"/usr/bin/xfce4-taskmanager"});
  EXPECT_EQ(launcher.startedArguments, std::vector<QStringList>{QStringList()});
  // The memo is not cleared between the two tries, so it holds both outcomes in order.
  EXPECT_EQ(hostMessages(),
            (std::vector<std::string>{"$HST:No system monitor installed", "$HST:TaskManager opened"}));
}

TEST_F(MainFormTest, DeviceManagerAndInfoItemsShowTheirWindows) {
  form.createSecondaryWindows(station);
  form.clearMemo();
  trigger("DeviceManager1");
  QPlainTextEdit* devices = nullptr;
  // The device list is a window of its own, so it is looked for among the application's top-level
  // windows. It must also be visible, as a window that was made but not shown would not do.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == "SerialDevices" && window->isVisible()) devices = qobject_cast<QPlainTextEdit*>(window);
  }
  ASSERT_NE(devices, nullptr);
  // The contents depend on the machine, so the test asks only that the window says something.
  EXPECT_FALSE(devices->toPlainText().isEmpty());
  trigger("OnlineInfos1");
  EXPECT_TRUE(form.infoPanel()->isVisible());
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:DevManager opened", "$HST:Info panel opened"}));
}

TEST_F(MainFormTest, InfoPanelShowsTheProgramAfterALoad) {
  form.createSecondaryWindows(station);
  std::string program = "[number_of_measurements_per_sweep]=200\n[number_of_sweeps_per_second]=4\n";
  // Channel numbers are filled up to four digits, giving keys from "[0001]" to "[0200]".
  for (int k = 1; k <= 200; ++k) program += "[" + QString::number(k).rightJustified(4, '0').toStdString() + "]=45.0,0\n";
  folder.write("FRQ00001.CFG", program);
  // Read as at start-up, after the program file was written, so that the load requested next finds
  // the file named by "[frqfile]".
  readStationFile("[frqfile]=FRQ00001.CFG\n[clocksource]=1\n[focuscode]=3\n", true);
  StationDriver(station).RequestProgramLoad();
  // No timer runs here, so the loader is moved on by hand until it is idle. The queue is drained
  // after each step, so that work the station has queued for the window is done before the next
  // one.
  do {
    StationDriver(station).StepProgramLoader();
    gui.drain();
  } while (!station.isProgramLoaderIdle());
  ASSERT_TRUE(station.status().programLoaded);

  // The times follow from the program: 4 sweeps a second give 1000 / 4 = 250.0 ms per sweep,
  // shared by 200 channels at 250 / 200 = 1.25 ms each, and 200 x 4 = 800 measurements a second
  // give the clock of 800Hz.
  const std::pair<const char*, const char*> lines[] = {
      {"Label1", "Filename frequency program: FRQ00001.CFG"},
      {"Label2", "Number of channels per sweep: 200"},
      {"Label3", "Number of sweeps per second: 4"},
      {"Label4", "Resolution in time domain:  250.0msec"},
      {"Label5", "Measurement time per pixel:   1.25msec (clock = 800Hz derived from internal quartz)"},
      {"Label12", "Code FPU (focal plane unit): 3"},
  };
  for (const auto& [name, text] : lines) {
    SCOPED_TRACE(name);
    const auto* label = form.infoPanel()->findChild<QLabel*>(name);
    EXPECT_EQ(label->text().toStdString(), text);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "text is cut";
  }
  EXPECT_TRUE(form.infoPanel()->findChild<QLabel*>("Label6")->text().startsWith("Actual logfile: "));
}

}  // namespace
