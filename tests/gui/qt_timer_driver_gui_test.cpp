// The desktop program's timers: while the main timer is bunched its timeouts
// hand back a cycle's ticks at once and come a cycle apart; when the
// condition ends, the pace is one period again at once. The timeouts and the
// event loop's passes are driven by hand; the event loop never runs.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QProperty>
#include <QTimer>
#include <chrono>
#include <functional>

#include "gui/qt_test_application.h"
#include "gui/qt_timer_driver.h"

namespace {

using std::chrono::milliseconds;

constexpr int kPeriodMs = 60;
constexpr int kCount = 3;

class QtTimerDriverTest : public ::testing::Test {
 protected:
  QtTimerDriverTest() {
    driver.bunchWhile(TimerId::Main, [this] { return rests; }, kCount);
    driver.setRunning(TimerId::Main, true, milliseconds(kPeriodMs));
  }

  // The ticks one timeout of the main timer hands back.
  int timeout() {
    ticks = 0;
    driver.serveTimeout(TimerId::Main);
    return ticks;
  }

  QApplication& app = testApplication();  // before any timer
  QObject owner;
  bool rests = false;
  int ticks = 0;
  std::function<void()> onTick = [] {};
  TimerId lastFired = TimerId::Main;
  QtTimerDriver driver{owner, [this](TimerId id) {
                         lastFired = id;
                         ++ticks;
                         onTick();
                       }};
  QTimer* mainTimer = owner.findChild<QTimer*>("Timer");
};

TEST_F(QtTimerDriverTest, TicksPerTimeoutAndIntervalFollowTheConditionAfterEveryPass) {
  const struct {
    const char* what;
    bool restsAtPass;     // the condition when the pass before the timeout ends
    bool restEndsInTick;  // a tick of this timeout ends the rest
    int ticks;            // handed back by the timeout
    int intervalMs;       // the timer's interval after the timeout
  } steps[] = {
      {"working", false, false, 1, kPeriodMs},
      {"rest begins", true, false, kCount, kCount * kPeriodMs},
      {"rest goes on", true, false, kCount, kCount * kPeriodMs},
      {"a tick ends the rest: its bunch still completes", true, true, kCount, kCount * kPeriodMs},
      {"the pass after it returns to one tick a period", false, false, 1, kPeriodMs},
      {"working on", false, false, 1, kPeriodMs},
      {"rest again", true, false, kCount, kCount * kPeriodMs},
  };
  bool restedBefore = false;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int intervalBeforePass = mainTimer->interval();
    rests = step.restsAtPass;
    driver.followBunching();
    ASSERT_TRUE(mainTimer->isActive());
    if (step.restsAtPass != restedBefore) {
      // Entering the rest: the next timeout comes when the next tick would
      // have; leaving it: within one period.
      EXPECT_LE(mainTimer->interval(), kPeriodMs);
    } else {
      EXPECT_EQ(mainTimer->interval(), intervalBeforePass);
    }
    onTick = [this, &step] {
      if (step.restEndsInTick) rests = false;
    };
    EXPECT_EQ(timeout(), step.ticks);
    EXPECT_EQ(mainTimer->interval(), step.intervalMs);
    restedBefore = step.restsAtPass;
  }
}

TEST_F(QtTimerDriverTest, TheEventLoopAboutToWaitIsAPass) {
  rests = true;
  emit QAbstractEventDispatcher::instance()->aboutToBlock();
  EXPECT_EQ(timeout(), kCount);
  rests = false;
  emit QAbstractEventDispatcher::instance()->aboutToBlock();
  EXPECT_EQ(timeout(), 1);
}

TEST_F(QtTimerDriverTest, ABunchEndsEarlyWhenATickStopsOrRestartsTheTimer) {
  const struct {
    const char* what;
    bool startAgain;
  } cases[] = {{"stopped", false}, {"stopped and started again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rests = true;
    driver.followBunching();
    ASSERT_EQ(timeout(), kCount);
    onTick = [this, &c] {
      driver.setRunning(TimerId::Main, false, milliseconds(kPeriodMs));
      if (c.startAgain) driver.setRunning(TimerId::Main, true, milliseconds(kPeriodMs));
    };
    EXPECT_EQ(timeout(), 1);
    EXPECT_EQ(mainTimer->isActive(), c.startAgain);
    onTick = [] {};
    if (c.startAgain) {
      EXPECT_EQ(mainTimer->interval(), kPeriodMs) << "started again, it runs at its period until a pass finds it resting";
      EXPECT_EQ(timeout(), 1);
    }
    driver.setRunning(TimerId::Main, true, milliseconds(kPeriodMs));
  }
}

TEST_F(QtTimerDriverTest, StoppingTheTimerDuringTheRestStopsItsBunches) {
  rests = true;
  driver.followBunching();
  ASSERT_EQ(timeout(), kCount);
  driver.setRunning(TimerId::Main, false, milliseconds(kPeriodMs));
  EXPECT_FALSE(mainTimer->isActive());
  driver.followBunching();
  EXPECT_FALSE(mainTimer->isActive()) << "a pass does not start a stopped timer";

  driver.setRunning(TimerId::Main, true, milliseconds(kPeriodMs));
  EXPECT_EQ(mainTimer->interval(), kPeriodMs);
  EXPECT_EQ(timeout(), 1) << "started again, it ticks once a period until a pass finds it resting";
  driver.followBunching();
  EXPECT_EQ(timeout(), kCount);
}

TEST_F(QtTimerDriverTest, StartingTheRunningBunchedTimerKeepsItsPhaseAndPace) {
  rests = true;
  driver.followBunching();
  ASSERT_EQ(timeout(), kCount);
  int activeChanges = 0;
  const QPropertyNotifier watch = mainTimer->bindableActive().addNotifier([&] { ++activeChanges; });
  driver.setRunning(TimerId::Main, true, milliseconds(kPeriodMs));
  EXPECT_EQ(activeChanges, 0);
  EXPECT_EQ(mainTimer->interval(), kCount * kPeriodMs);
  EXPECT_EQ(timeout(), kCount);
}

TEST_F(QtTimerDriverTest, OtherTimersTickOncePerTimeoutWhileTheMainTimerRests) {
  rests = true;
  driver.followBunching();
  driver.setRunning(TimerId::BoxClose, true, TimerPeriod(TimerId::BoxClose));
  ticks = 0;
  driver.serveTimeout(TimerId::BoxClose);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(lastFired, TimerId::BoxClose);
  EXPECT_EQ(owner.findChild<QTimer*>("BoxTimer")->interval(), 1000);
  EXPECT_EQ(timeout(), kCount);
  EXPECT_EQ(lastFired, TimerId::Main);
}

}  // namespace
