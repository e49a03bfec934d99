#include "base/worker_thread.h"

WorkerThread::~WorkerThread() {
  // A derived worker must stop its thread in its own destructor: by the time
  // this one runs, the derived part (and its Execute) is already gone. This
  // is the safety net for a worker that was never started or already ended.
  terminate();
  waitFor();
}

void WorkerThread::start() {
  if (thread_.joinable()) return;
  terminated_.store(false, std::memory_order_release);
  thread_ = std::thread([this] { Execute(); });
}

void WorkerThread::terminate() {
  {
    // Set under the lock so a sleeper between its test and its wait cannot
    // miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  signal_.notify_all();
}

void WorkerThread::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  signal_.notify_all();
}

void WorkerThread::waitFor() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // a thread cannot wait for itself
  thread_.join();
}

bool WorkerThread::sleepFor(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !signal_.wait_for(lock, period, [this] { return terminated(); });
}

bool WorkerThread::sleepUntilWoken() {
  std::unique_lock<std::mutex> lock(mutex_);
  signal_.wait(lock, [this] { return woken_ || terminated(); });
  woken_ = false;
  return !terminated();
}
