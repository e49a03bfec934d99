/*
 * Starts, wakes and ends threads through small subclasses of WorkerThread whose Execute() loops
 * until it is told to stop. terminate() ends a sleep early and waitFor() then joins the thread, so
 * a test reads the final counters after both. Atomic counters let the test thread follow the
 * rounds while the worker runs.
 */
#include "base/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts its rounds and sleeps "forever" between them, so only terminate()
// can end it promptly.
class SleepyWorker : public WorkerThread {
 public:
  // The thread must have ended before the counters below are destroyed, because Execute() still
  // uses them; the base destructor would run too late for that.
  ~SleepyWorker() override {
    terminate();
    waitFor();
  }
  std::atomic<int> rounds{0};
  std::atomic<int> sleepResult{-1};

 protected:
  void Execute() override {
    // The flag is tested before the first round, so a worker terminated early may do no round at
    // all.
    while (!terminated()) {
      ++rounds;
      sleepResult = sleepFor(24h) ? 1 : 0;
    }
  }
};

TEST(WorkerThread, TerminateWakesALongSleepAndWaitForReturns) {
  SleepyWorker worker;
  worker.start();
  EXPECT_TRUE(worker.running());
  while (worker.rounds == 0) std::this_thread::yield();

  worker.terminate();
  worker.waitFor();

  EXPECT_FALSE(worker.running());
  EXPECT_EQ(worker.rounds, 1);
  EXPECT_EQ(worker.sleepResult, 0);  // woken by terminate, not by the period
}

TEST(WorkerThread, TerminateBeforeTheThreadRunsStillEndsIt) {
  SleepyWorker worker;
  worker.start();
  worker.terminate();
  worker.waitFor();
  EXPECT_FALSE(worker.running());
  // Zero or one, depending on whether the thread entered its loop before terminate() was called.
  EXPECT_LE(worker.rounds, 1);
}

TEST(WorkerThread, WaitForOnANeverStartedWorkerReturnsAtOnce) {
  SleepyWorker worker;
  worker.waitFor();
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(worker.rounds, 0);
}

class OneShotSleeper : public WorkerThread {
 public:
  bool sleepUnterminated() { return sleepFor(0ms); }
  // Runs on the calling thread without start(): a sleep begun after terminate() must return false
  // at once instead of lasting 24 hours.
  bool sleepAfterTerminate() {
    terminate();
    return sleepFor(24h);
  }

 protected:
  void Execute() override {}
};

TEST(WorkerThread, SleepForReportsWhetherThePeriodRanOut) {
  OneShotSleeper sleeper;
  EXPECT_TRUE(sleeper.sleepUnterminated());
  EXPECT_FALSE(sleeper.sleepAfterTerminate());
}

// Waits for wake() between rounds and has no period at all, so only wake()
// or terminate() can start its next round.
class WakeableWorker : public WorkerThread {
 public:
  ~WakeableWorker() override {
    terminate();
    waitFor();
  }
  std::atomic<int> rounds{0};

 protected:
  void Execute() override {
    // The first round needs no wake; later ones follow a sleep that returned true, and terminate()
    // makes it return false.
    do {
      ++rounds;
    } while (sleepUntilWoken());
  }
};

TEST(WorkerThread, WakeStartsTheNextRoundOfASleepingWorker) {
  WakeableWorker worker;
  worker.start();
  for (int round = 1; round <= 3; ++round) {
    while (worker.rounds < round) std::this_thread::yield();
    EXPECT_EQ(worker.rounds, round) << "a round began without a wake";
    worker.wake();
  }
  while (worker.rounds < 4) std::this_thread::yield();
  worker.terminate();
  worker.waitFor();
  // One round from the start plus three wakes makes four; terminate() must not add a fifth.
  EXPECT_EQ(worker.rounds, 4);
}

class WakeOnTheSameThread : public WorkerThread {
 public:
  using WorkerThread::sleepFor;
  using WorkerThread::sleepUntilWoken;

 protected:
  void Execute() override {}
};

TEST(WorkerThread, AWakeBeforeTheSleepIsKeptForTheNextWakeableSleep) {
  WakeOnTheSameThread worker;
  worker.wake();
  EXPECT_TRUE(worker.sleepFor(0ms)) << "a timed sleep neither ends on a wake nor uses it up";
  // Returns at once thanks to the wake() made before either sleep.
  EXPECT_TRUE(worker.sleepUntilWoken());
  worker.terminate();
  EXPECT_FALSE(worker.sleepUntilWoken());
}

}  // namespace
