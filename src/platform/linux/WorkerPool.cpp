#include "platform/linux/WorkerPool.h"

namespace platform::linux_impl {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto &thread : threads_)
    thread.join();
}

void WorkerPool::async(Task task) { after(0, std::move(task)); }

void WorkerPool::after(double seconds, Task task) {
  auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(seconds));
  {
    std::lock_guard lock(mutex_);
    pending_.push({due, sequence_++, std::move(task)});
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = pending_.top().due;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    Task task = std::move(const_cast<Entry &>(pending_.top()).task);
    pending_.pop();
    lock.unlock();
    task();
    lock.lock();
  }
}

} // namespace platform::linux_impl
