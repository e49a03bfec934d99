/*
 * Passes tasks from worker threads to the thread that owns the queue. post() only stores a task,
 * and drain() runs the stored ones in order. runAndWait() blocks a worker until its task has run
 * or cancelWaiters() releases it, and its result tells which.
 */
#include "base/station_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(StationQueue, RunsPostedTasksInOrderWhenDrained) {
  StationQueue gui;
  std::vector<int> order;
  std::thread worker([&] {
    gui.post([&] { order.push_back(1); });
    gui.post([&] { order.push_back(2); });
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  gui.drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(StationQueue, RunAndWaitReturnsAfterTheGuiThreadRanTheTask) {
  StationQueue gui;
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_TRUE(gui.runAndWait([&] { ran = true; }));
    returned = true;
  });
  while (!ran) gui.drain();
  worker.join();
  EXPECT_TRUE(returned);
}

TEST(StationQueue, CancelReleasesAWaiterWithoutRunningItsTask) {
  StationQueue gui;
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread worker([&] { result = gui.runAndWait([&] { ran = true; }) ? 1 : 0; });
  while (gui.empty()) std::this_thread::yield();
  gui.cancelWaiters();
  worker.join();
  gui.drain();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ran);
  // Cancelling lasts: a wait begun afterwards fails at once as well, or this join would hang.
  std::thread late([&] { result = gui.runAndWait([&] { ran = true; }) ? 1 : 0; });
  late.join();  // returns at once: nobody will run it any more
  EXPECT_EQ(result, 0);
}

TEST(StationQueue, RunAndWaitOnTheGuiThreadRunsAtOnce) {
  StationQueue gui;
  bool ran = false;
  // The queue was built on this thread, so waiting for a drain here would block forever.
  EXPECT_TRUE(gui.runAndWait([&] { ran = true; }));
  EXPECT_TRUE(ran);
}
