#pragma once
// A small thread base: a worker overrides Execute, which runs until it sees
// terminated(). The owner asks it to end with terminate() and waits for it
// with waitFor(). Sleeps inside Execute use sleepFor, which returns early when
// termination is asked for, so a stop never waits out a whole poll period.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class WorkerThread {
 public:
  WorkerThread() = default;
  virtual ~WorkerThread();  // terminates and waits if still running
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void start();      // creates the thread running Execute
  void terminate();  // asks Execute to end
  void waitFor();    // returns when the thread has ended (at once if never started)
  bool running() const { return thread_.joinable(); }

 protected:
  virtual void Execute() = 0;
  bool terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Sleeps for `period` or until terminate(); returns false when terminated.
  bool sleepFor(std::chrono::milliseconds period);

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};
