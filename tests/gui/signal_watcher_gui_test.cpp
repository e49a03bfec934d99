// A stop request by signal closes the main window the way its close box does,
// from the event loop, also when a message box is open at that moment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/main_form.h"
#include "gui/modal_dialogs.h"
#include "gui/signal_watcher.h"
#include "gui/qt_test_application.h"

namespace {

struct ShutdownRecorder : MainFormHandlers {
  int formCloses = 0;
  void TimerTimer() override {}
  void Timer1Timer() override {}
  void Timer2Timer() override {}
  void Timer3Timer() override {}
  void StartButtonClick() override {}
  void StopButtonClick() override {}
  void RadioButton1Click() override {}
  void RadioButton2Click() override {}
  void OverviewClick() override {}
  void EEPROMButtonClick(const std::optional<std::filesystem::path>&) override {}
  void FormClose() override { ++formCloses; }
};

// Runs the event loop until `done` holds, for a bounded number of passes.
template <typename Condition>
bool processEventsUntil(Condition done) {
  for (int pass = 0; pass < 1000 && !done(); ++pass) QApplication::processEvents();
  return done();
}

class SignalStop : public ::testing::TestWithParam<int> {
 protected:
  SignalStop() {
    form.setHandlers(&handlers);
    form.show();
  }

  QApplication& app = testApplication();  // before any widget
  ShutdownRecorder handlers;
  MainForm form;
  int signalsSeen = 0;
  SignalWatcher watcher{[this] {
    ++signalsSeen;
    form.closeOrderly();
  }};
};

TEST_P(SignalStop, ClosesTheMainWindowThroughTheEventLoop) {
  ASSERT_EQ(std::raise(GetParam()), 0);
  EXPECT_EQ(handlers.formCloses, 0) << "nothing but the pipe write happens in the handler";
  EXPECT_TRUE(processEventsUntil([&] { return !form.isVisible(); }));
  EXPECT_EQ(signalsSeen, 1);
  EXPECT_EQ(handlers.formCloses, 1);
}

TEST_P(SignalStop, ClosesAnOpenMessageBoxAndShutsDownOnlyAfterIt) {
  int shutdownsInsideTheDialog = -1;
  form.setMessagePresenter([&](const std::string& text, const std::string& caption) {
    // The real box; the signal arrives while its nested event loop runs.
    showStationMessage(&form, text, caption);
    // Whatever the dialog's caller still processes before it returns must not
    // run the shutdown.
    for (int pass = 0; pass < 20; ++pass) QApplication::processEvents();
    shutdownsInsideTheDialog = handlers.formCloses;
  });
  QTimer::singleShot(0, [] { std::raise(GetParam()); });
  // Should the watcher leave the box open, close it after a bounded number of
  // event passes instead of hanging the test.
  bool leftOpen = false;
  int passes = 0;
  QTimer guard;
  guard.setInterval(0);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (++passes > 1000 && box != nullptr) {
      leftOpen = true;
      box->close();
    }
  });
  guard.start();
  form.showMessage("Check COM-port/USB-adapter", "Serial port is not responding");
  guard.stop();
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(shutdownsInsideTheDialog, 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(processEventsUntil([&] { return !form.isVisible(); }));
  EXPECT_EQ(handlers.formCloses, 1);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, SignalStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

extern "C" void markingHandler(int) {}

TEST(SignalWatcher, RestoresThePreviousHandlersAndAllowsOnlyOneWatcher) {
  testApplication();
  struct sigaction mine = {};
  mine.sa_handler = markingHandler;
  sigemptyset(&mine.sa_mask);
  struct sigaction saved = {};
  ASSERT_EQ(sigaction(SIGTERM, &mine, &saved), 0);
  {
    SignalWatcher watcher([] {});
    EXPECT_THROW(SignalWatcher([] {}), std::logic_error);
    struct sigaction during = {};
    sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, markingHandler);
  }
  struct sigaction after = {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, markingHandler);
  sigaction(SIGTERM, &saved, nullptr);
}

}  // namespace
