#pragma once
// Hands work from the worker threads to the station thread.
//
// The windows belong to the station thread. The loader thread (and anything else
// off that thread) posts each window change or host message here; the station
// thread runs the tasks in the order they were posted when it drains the
// queue. The Qt layer installs a wake function that schedules a drain in the
// event loop; tests drain by hand.
//
// Thread use: post/runAndWait from any thread; drain only on the station thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class StationQueue {
 public:
  using Task = std::function<void()>;

  StationQueue();

  // Called after every post, from the posting thread, so the event loop can
  // schedule a drain. Set once, before worker threads start.
  void setWake(std::function<void()> wake);

  // Whether the caller runs on the station thread: the thread that created the queue.
  bool onStationThread() const;

  void post(Task task);

  // Runs `task` on the station thread and returns once it has run. Called on the
  // station thread, it runs the task at once. Returns false, without waiting for
  // the task, when the queue is cancelled (shutdown) before the task ran.
  bool runAndWait(Task task);

  // Runs every task queued so far, in order. station thread only.
  void drain();

  // Releases every thread blocked in runAndWait (their tasks are dropped),
  // and from then on runAndWait returns false at once. Used before joining a
  // worker at shutdown, so shutdown can never wait on itself.
  void cancelWaiters();

  bool empty() const;

 private:
  struct Entry {
    Task task;
    unsigned long long ticket = 0;  // non-zero for a runAndWait task
  };

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Entry> tasks_;
  std::function<void()> wake_;
  std::thread::id stationThread_;
  unsigned long long nextTicket_ = 1;
  unsigned long long lastFinishedTicket_ = 0;
  bool waitsCancelled_ = false;
};
