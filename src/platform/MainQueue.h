#pragma once

#include <functional>
#include <memory>

namespace platform {

using Task = std::function<void()>;

// A repeating timer. Invalidation stops it for good; it is safe from inside
// the timer's own task.
class Timer {
public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};

// The one thread that owns all application state.
class MainQueue {
public:
  virtual ~MainQueue() = default;
  // Both may be called from any thread; the task runs on the main thread.
  virtual void async(Task task) = 0;
  virtual void after(double seconds, Task task) = 0;
  // Seconds on a monotonic clock, the one the queue's delays are measured on.
  virtual double now() = 0;
  // Main thread only. The timer may fire up to `tolerance` seconds late.
  virtual std::shared_ptr<Timer> repeating(double interval, double tolerance,
                                           Task task) = 0;
};

// Work off the main thread. Tasks hand their results back with
// MainQueue::async.
class BackgroundQueue {
public:
  virtual ~BackgroundQueue() = default;
  virtual void async(Task task) = 0;
  virtual void after(double seconds, Task task) = 0;
};

} // namespace platform
