#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"

namespace platform::linux_impl {

// A few worker threads that run tasks when they are due. Tasks still
// waiting when the pool is destroyed are dropped.
class WorkerPool : public BackgroundQueue {
public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool() override;

  void async(Task task) override;
  void after(double seconds, Task task) override;

private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point due;
    unsigned long sequence;
    Task task;
    bool operator>(const Entry &other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> pending_;
  unsigned long sequence_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace platform::linux_impl
