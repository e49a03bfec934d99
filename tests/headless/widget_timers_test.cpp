// The station's timer widgets switch the driver's timers: each widget its
// own timer at its period, and enabling a running timer keeps its period
// going instead of starting it anew (a repeated data-loss report must not
// postpone the automatic restart).
#include "headless/widget_timers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Switch {
  TimerId id;
  bool running;
  std::chrono::milliseconds period;
  bool operator==(const Switch&) const = default;
};

class RecordingDriver : public TimerDriver {
 public:
  void setRunning(TimerId id, bool running, std::chrono::milliseconds period) override {
    switches.push_back({id, running, period});
  }
  std::vector<Switch> switches;
};

struct WidgetCase {
  Widget widget;
  TimerId id;
};

class WidgetTimer : public ::testing::TestWithParam<WidgetCase> {};

TEST_P(WidgetTimer, SwitchesItsTimerOnceAndOff) {
  const auto [widget, id] = GetParam();
  RecordingDriver driver;
  WidgetTimers timers(driver);
  timers.setEnabled(widget, true);
  timers.setEnabled(widget, true);
  timers.setEnabled(widget, false);
  EXPECT_EQ(driver.switches, (std::vector<Switch>{{id, true, TimerPeriod(id)}, {id, false, TimerPeriod(id)}}));
}

INSTANTIATE_TEST_SUITE_P(Widgets, WidgetTimer,
                         ::testing::Values(WidgetCase{Widget::Timer, TimerId::Main},
                                           WidgetCase{Widget::Timer1, TimerId::AutoRestart},
                                           WidgetCase{Widget::Timer2, TimerId::PowerOnStart},
                                           WidgetCase{Widget::Timer3, TimerId::ReceiverWatchdog},
                                           WidgetCase{Widget::BoxTimer, TimerId::BoxClose}),
                         [](const auto& info) { return std::string(objectName(info.param.widget)); });

TEST(WidgetTimers, OtherWidgetsSwitchNoTimer) {
  RecordingDriver driver;
  WidgetTimers timers(driver);
  timers.setEnabled(Widget::StartButton, true);
  timers.setEnabled(Widget::Label20, false);
  EXPECT_TRUE(driver.switches.empty());
}

}  // namespace
