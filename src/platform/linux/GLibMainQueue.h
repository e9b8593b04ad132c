#pragma once

#include "platform/MainQueue.h"
#include "platform/linux/DeadlineSource.h"

namespace platform::linux_impl {

// The main queue on the default GLib main context.
class GLibMainQueue : public MainQueue {
public:
  // `clock` times the repeating timers that have a tolerance (tests set it).
  explicit GLibMainQueue(MonotonicClock clock = {});

  void async(Task task) override;
  void after(double seconds, Task task) override;
  double now() override;
  // A timer with a tolerance below a second fires on the first pass of the
  // main loop from its time on, whatever woke the loop, and wakes the loop
  // itself only once the tolerance has run out. Its times stay on the
  // schedule of its start: a late tick does not push the next one back.
  std::shared_ptr<Timer> repeating(double interval, double tolerance,
                                   Task task) override;

private:
  MonotonicClock clock_;
};

} // namespace platform::linux_impl
