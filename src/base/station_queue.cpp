/*
 * Queues tasks under one mutex and runs them on the thread that drains. A blocking call gives its
 * task a non-zero ticket and sleeps until that ticket is finished or waiting is cancelled. Queued
 * tasks and the wake function run with the mutex released, so they may use the queue themselves.
 */
#include "base/station_queue.h"

StationQueue::StationQueue() : stationThread_(std::this_thread::get_id()) {}

void StationQueue::setWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool StationQueue::onStationThread() const {
  std::lock_guard lock(mutex_);
  return stationThread_ == std::this_thread::get_id();
}

void StationQueue::post(Task task) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(Entry{std::move(task), 0});
    wake = wake_;
  }
  if (wake) wake();
}

bool StationQueue::runAndWait(Task task) {
  // Waiting here would never end, since the drain is this thread's own work.
  if (onStationThread()) {
    task();
    return true;
  }
  std::function<void()> wake;
  unsigned long long ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (waitsCancelled_) return false;
    ticket = nextTicket_++;
    tasks_.push_back(Entry{std::move(task), ticket});
    wake = wake_;
  }
  if (wake) wake();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return lastFinishedTicket_ >= ticket || waitsCancelled_; });
  return lastFinishedTicket_ >= ticket;
}

void StationQueue::drain() {
  for (;;) {
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      entry = std::move(tasks_.front());
      tasks_.pop_front();
    }
    entry.task();
    if (entry.ticket != 0) {
      std::lock_guard lock(mutex_);
      // Tickets are numbered and queued under one lock, so they are taken in rising order and one
      // number serves all waiters.
      lastFinishedTicket_ = entry.ticket;
      done_.notify_all();
    }
  }
}

void StationQueue::cancelWaiters() {
  std::lock_guard lock(mutex_);
  waitsCancelled_ = true;
  // Plain posts have ticket 0 and stay queued.
  std::erase_if(tasks_, [](const Entry& e) { return e.ticket != 0; });
  done_.notify_all();
}

bool StationQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}
