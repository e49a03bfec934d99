#pragma once
// A small thread base: a worker overrides Execute, which runs until it sees
// terminated(). The owner asks it to end with terminate() and waits for it
// with waitFor(). Sleeps inside Execute use sleepFor, which returns early when
// termination is asked for, so a stop never waits out a whole poll period. A
// worker with nothing to do until someone hands it work sleeps in
// sleepUntilWoken instead, and whoever hands it work calls wake().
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
  // Ends a sleepUntilWoken under way, or else the next one, at once. Any thread.
  void wake();
  bool running() const { return thread_.joinable(); }

 protected:
  virtual void Execute() = 0;
  bool terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Sleeps for `period` or until terminate(); returns false when terminated.
  // A wake() does not end it, nor is it used up by it.
  bool sleepFor(std::chrono::milliseconds period);
  // Sleeps until wake() (also one made since the last such sleep) or
  // terminate(), with no period; returns false when terminated.
  bool sleepUntilWoken();

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::mutex mutex_;
  bool woken_ = false;  // under mutex_: a wake() not yet taken by sleepUntilWoken
  std::condition_variable signal_;
};
