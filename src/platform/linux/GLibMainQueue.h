#pragma once

#include "platform/MainQueue.h"

namespace platform::linux_impl {

// The main queue on the default GLib main context.
class GLibMainQueue : public MainQueue {
public:
  void async(Task task) override;
  void after(double seconds, Task task) override;
  double now() override;
  std::shared_ptr<Timer> repeating(double interval, double tolerance,
                                   Task task) override;
};

} // namespace platform::linux_impl
