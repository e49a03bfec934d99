// A stop request by signal closes the main window the way its close box does,
// from the event loop, also when a message box is open at that moment.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/main_form.h"
#include "gui/signal_watcher.h"
#include "gui/qt_test_application.h"

namespace {

struct ShutdownRecorder : StationRequests {
  int formCloses = 0;
  int boxAnswers = 0;
  void TimerFired(TimerId) override {}
  void MessageBoxAnswered(int) override { ++boxAnswers; }
  void RequestStart() override {}
  void RequestStop() override {}
  void RequestAutomatic() override {}
  void RequestManual() override {}
  void RequestOverview() override {}
  void RequestProgramFile(const std::optional<std::filesystem::path>&) override {}
  void RequestClose() override { ++formCloses; }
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

TEST_P(SignalStop, ClosesOpenMessageBoxesUnansweredAndShutsDown) {
  form.showMessage(1, "Path does not exist", "Datafile path error");
  form.showMessage(2, "Check COM-port/USB-adapter", "Serial port is not responding");
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  ASSERT_EQ(std::raise(GetParam()), 0);
  EXPECT_TRUE(processEventsUntil([&] { return !form.isVisible(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(handlers.boxAnswers, 0) << "a stop request presses no OK";
  EXPECT_EQ(handlers.formCloses, 1);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, SignalStop, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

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

// Last in this file: the handlers it installs stay for the life of the process.
TEST(SignalWatcher, AStopBeforeAnyWatcherWaitsForItAndSigpipeIsIgnored) {
  InstallStopSignalHandlers();
  testApplication();
  ASSERT_EQ(std::raise(SIGPIPE), 0);  // ignored: this process lives on
  ASSERT_EQ(std::raise(SIGHUP), 0);   // no watcher yet: the request waits in the pipe
  int signalsSeen = 0;
  SignalWatcher watcher([&] { ++signalsSeen; });
  EXPECT_TRUE(processEventsUntil([&] { return signalsSeen == 1; }));
}

}  // namespace
