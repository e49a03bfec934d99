// The notifications as the service manager receives them: on a real
// datagram socket named by NOTIFY_SOCKET.
#include "service/service_notifier.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/notify_socket.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The fixture's real datagram socket lives in a folder of its own. folder_ must stay declared
// before manager_: members are built in that order and manager_ takes its path from folder_, and
// on the way out the socket goes before the folder. Times are handed to tick() as start_ plus an
// offset, so hours pass without waiting.
class ServiceNotifierTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  NotifySocket manager_{folder_.path() / "notify"};
  const ServiceNotifier::TimePoint start_{};
};

}  // namespace

TEST_F(ServiceNotifierTest, ReadyStatusAndStoppingOnceEach) {
  ASSERT_TRUE(manager_.ok());
  ServiceEnvironment environment((folder_.path() / "notify").string(), nullptr);
  ServiceNotifier notifier;
  EXPECT_FALSE(notifier.watchdogInterval());
  notifier.ready();
  notifier.ready();
  notifier.status("idle FRQ00001.CFG, file 0 today, receiver connected");
  notifier.status("idle FRQ00001.CFG, file 0 today, receiver connected");
  notifier.status("recording FRQ00001.CFG, file 1 today, receiver connected");
  // In the notification protocol a newline separates assignments, so a status text must stay on
  // one line: the break arrives as a space.
  notifier.status("two\nlines");
  notifier.tick(start_ + 1h);  // no watchdog asked for: no ping
  notifier.stopping();
  notifier.stopping();
  EXPECT_EQ(manager_.take(), (std::vector<std::string>{"READY=1",
                                                       "STATUS=idle FRQ00001.CFG, file 0 today, receiver connected",
                                                       "STATUS=recording FRQ00001.CFG, file 1 today, receiver connected",
                                                       "STATUS=two lines", "STOPPING=1"}));
}

TEST_F(ServiceNotifierTest, AManagerListensOnlyWhenItsSocketIsNamed) {
  // Made before the environment names a socket, so this holds only if the test process itself was
  // started without one.
  EXPECT_FALSE(ServiceNotifier().hasManager());
  ServiceEnvironment environment((folder_.path() / "notify").string(), nullptr);
  EXPECT_TRUE(ServiceNotifier().hasManager());
}

TEST_F(ServiceNotifierTest, PingsWithinHalfTheWatchdogIntervalAtTheCycleRate) {
  ASSERT_TRUE(manager_.ok());
  ServiceEnvironment environment((folder_.path() / "notify").string(), "4000000");  // WatchdogSec=4
  ServiceNotifier notifier;
  ASSERT_EQ(notifier.watchdogInterval(), std::chrono::microseconds(4s));
  // Ten seconds of a main cycle of 180 ms: the times of the pings.
  std::vector<std::chrono::milliseconds> pings;
  // 56 ticks, from 0 to 9900 ms. Emptying the socket after each tick ties a ping to the tick that
  // sent it.
  for (auto t = 0ms; t <= 10s; t += 180ms) {
    notifier.tick(start_ + t);
    for (const std::string& message : manager_.take()) {
      EXPECT_EQ(message, "WATCHDOG=1");
      pings.push_back(t);
    }
  }
  ASSERT_FALSE(pings.empty());
  EXPECT_EQ(pings.front(), 0ms);
  for (std::size_t i = 1; i < pings.size(); ++i) {
    EXPECT_LE(pings[i] - pings[i - 1], 2s);    // the manager's half interval
    // Gaps are multiples of 180 ms, so the two bounds allow 5 ticks (900 ms) up to 11 (1980 ms).
    EXPECT_GE(pings[i] - pings[i - 1], 900ms);  // and not a datagram per tick
  }
  // A cycle that hangs sends nothing: the next ping comes only with the next tick.
  notifier.tick(start_ + 30s);
  // One ping after some 20 s of silence: missed intervals are not made up for.
  EXPECT_EQ(manager_.take(), std::vector<std::string>{"WATCHDOG=1"});
}

TEST_F(ServiceNotifierTest, WatchdogOfAnotherProcessIsNotServed) {
  ASSERT_TRUE(manager_.ok());
  ServiceEnvironment environment((folder_.path() / "notify").string(), "4000000");
  ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
  // Built after WATCHDOG_PID is set to a number that cannot be this process's own, so the interval
  // in the environment is meant for another process.
  ServiceNotifier notifier;
  EXPECT_FALSE(notifier.watchdogInterval());
  notifier.tick(start_);
  EXPECT_TRUE(manager_.take().empty());
}

TEST(ServiceNotifier, StatusLineFromPlainFacts) {
  EXPECT_EQ(FormatServiceStatus({MeasurementActivity(4, false), "FRQ00001.CFG", 12, true, 41.2}),
            "recording FRQ00001.CFG, file 12 today, receiver connected, disk 41 % free");
  // An empty program name reads "no program", and without a disk figure that part is left out
  // along with its comma.
  EXPECT_EQ(FormatServiceStatus({MeasurementActivity(0, false), "", 0, false, std::nullopt}),
            "idle no program, file 0 today, receiver not connected");
  EXPECT_EQ(MeasurementActivity(3, false), "recording");
  EXPECT_EQ(MeasurementActivity(4, true), "overview");
}
