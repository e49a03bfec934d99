// The headless loop: timers it was told to run come back as ticks, stopped
// ones never; a worker thread's wake and a stop signal reach the loop's
// thread; quit ends the loop with its status. A write beyond the file size
// limit fails instead of killing the process.
#include "headless/poll_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "base/station_queue.h"
#include "support/temp_folder.h"

namespace {

using std::chrono::milliseconds;

TEST(PollLoop, RunsTheTimersSetRunningAndNoOther) {
  PollLoop loop;
  std::map<TimerId, int> ticks;
  loop.onTimer([&](TimerId id) {
    ++ticks[id];
    if (ticks[TimerId::Main] >= 3 && ticks[TimerId::BoxClose] >= 3) loop.quit(0);
  });
  loop.setRunning(TimerId::Main, true, milliseconds(1));
  loop.setRunning(TimerId::BoxClose, true, milliseconds(1));
  loop.setRunning(TimerId::AutoRestart, true, milliseconds(1));
  loop.setRunning(TimerId::AutoRestart, false, milliseconds(1));

  EXPECT_EQ(loop.run(), 0);
  EXPECT_GE(ticks[TimerId::Main], 3);
  EXPECT_GE(ticks[TimerId::BoxClose], 3);
  EXPECT_EQ(ticks.count(TimerId::AutoRestart), 0u);
  EXPECT_EQ(ticks.count(TimerId::PowerOnStart), 0u);
  EXPECT_EQ(ticks.count(TimerId::ReceiverWatchdog), 0u);
}

TEST(PollLoop, ATimerStoppedInItsOwnTickTicksNoMore) {
  PollLoop loop;
  int watchdogTicks = 0;
  int mainTicks = 0;
  loop.onTimer([&](TimerId id) {
    if (id == TimerId::ReceiverWatchdog) {
      ++watchdogTicks;
      loop.setRunning(TimerId::ReceiverWatchdog, false, milliseconds(1));
    } else if (++mainTicks == 20) {
      loop.quit(0);
    }
  });
  loop.setRunning(TimerId::ReceiverWatchdog, true, milliseconds(1));
  loop.setRunning(TimerId::Main, true, milliseconds(1));
  loop.run();
  EXPECT_EQ(watchdogTicks, 1);
}

TEST(PollLoop, QuitBeforeRunReturnsAtOnceWithTheFirstStatus) {
  PollLoop loop;
  int ticks = 0;
  loop.onTimer([&](TimerId) { ++ticks; });
  loop.setRunning(TimerId::Main, true, milliseconds(1));
  loop.quit(1);
  loop.quit(0);
  EXPECT_EQ(loop.run(), 1);
  EXPECT_EQ(ticks, 0);
}

TEST(PollLoop, WorkerThreadPostsRunOnTheLoopThread) {
  PollLoop loop;
  StationQueue gui;
  gui.setWake([&loop] { loop.wake(); });
  loop.onWake([&gui] { gui.drain(); });
  std::thread::id ranOn;
  std::thread worker([&] {
    gui.post([&] {
      ranOn = std::this_thread::get_id();
      loop.quit(7);
    });
  });
  EXPECT_EQ(loop.run(), 7);
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The bunched main timer's ticks ('T') and the loop's passes, each of which
// ends with the one question of the bunching condition ('?'): a bunch of
// three ticks comes in one pass while the condition holds, and single ticks
// again once it does not.
TEST(PollLoop, ABunchedTimerHandsBackItsTicksTogetherWhileItsConditionHolds) {
  PollLoop loop;
  std::string events;
  int ticks = 0;
  bool resting = false;
  loop.onTimer([&](TimerId id) {
    ASSERT_EQ(id, TimerId::Main);
    events += 'T';
    ++ticks;
    if (ticks == 2) resting = true;
    if (ticks == 10) resting = false;  // in the middle of a bunch: it ends whole
    if (ticks == 14) loop.quit(0);
  });
  loop.bunchWhile(TimerId::Main, [&] {
    events += '?';
    return resting;
  }, 3);
  loop.setRunning(TimerId::Main, true, milliseconds(1));
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(events, "T?T?TTT?TTT?TTT?T?T?T") << "nothing is asked after quit";
}

TEST(PollLoop, ABunchEndsWithItsTimerStoppedOrTheLoopQuit) {
  PollLoop loop;
  std::string events;
  int mainTicks = 0;
  loop.onTimer([&](TimerId id) {
    if (id == TimerId::BoxClose) {
      events += 'b';
      if (events.size() == 7) loop.quit(0);
      return;
    }
    events += 'T';
    // In the second tick of the first bunch: no third one, nor any later.
    if (++mainTicks == 3) {
      loop.setRunning(TimerId::Main, false, milliseconds(1));
      loop.setRunning(TimerId::BoxClose, true, milliseconds(1));
    }
  });
  loop.bunchWhile(TimerId::Main, [&] {
    events += '?';
    return true;
  }, 3);
  loop.setRunning(TimerId::Main, true, milliseconds(1));
  loop.run();
  EXPECT_EQ(events, "T?TTbbb") << "a stopped timer's condition is not asked";

  PollLoop quitting;
  std::string quitEvents;
  quitting.onTimer([&](TimerId) {
    quitEvents += 'T';
    if (quitEvents == "T?TT") quitting.quit(0);
  });
  quitting.bunchWhile(TimerId::Main, [&] {
    quitEvents += '?';
    return true;
  }, 3);
  quitting.setRunning(TimerId::Main, true, milliseconds(1));
  quitting.run();
  EXPECT_EQ(quitEvents, "T?TT");
}

// A wake that ends the condition (a request came) brings the single ticks
// back after its own pass, not after the next bunch.
TEST(PollLoop, ABunchedTimerReturnsToItsPaceAfterThePassThatEndedItsCondition) {
  PollLoop loop;
  std::string events;
  bool resting = true;
  loop.onWake([&] {
    events += 'w';
    resting = false;
  });
  loop.onTimer([&](TimerId) {
    events += 'T';
    if (events == "T?TTT") loop.wake();
    if (events.size() > 10) loop.quit(0);
  });
  loop.bunchWhile(TimerId::Main, [&] {
    events += '?';
    return resting;
  }, 3);
  loop.setRunning(TimerId::Main, true, milliseconds(20));
  loop.run();
  EXPECT_EQ(events, "T?TTT?w?T?T");
}

class StopSignal : public ::testing::TestWithParam<int> {};

// The signal comes before the loop exists, as one during the start-up does,
// and is served at the loop's first pass.
TEST_P(StopSignal, WaitsForTheLoopAndReachesItsHandler) {
  BlockStopSignals();
  ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
  PollLoop loop;
  std::vector<int> received;
  loop.onStopSignal([&](int signal) {
    received.push_back(signal);
    loop.quit(0);
  });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(received, std::vector<int>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// In a process set up as the station's main sets it up, writes `path` up to
// a file size limit of 16 bytes and then beyond it; exits with 0 when the
// write beyond failed with EFBIG.
[[noreturn]] void WriteBeyondTheSizeLimit(const std::string& path) {
  BlockStopSignals();
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const char bytes[16] = {};
  const bool filled = ::write(descriptor, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  const bool refused = ::write(descriptor, bytes, sizeof bytes) == -1 && errno == EFBIG;
  std::exit(filled && refused ? 0 : 1);
}

// A size limit (or a disk quota seen as one) is a write error the writers
// handle, never the end of the station.
TEST(WriteFailureSignals, AWriteBeyondTheFileSizeLimitFailsInsteadOfKillingTheProcess) {
  TempFolder folder;
  EXPECT_EXIT(WriteBeyondTheSizeLimit((folder.path() / "limited").string()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
