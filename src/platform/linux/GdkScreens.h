#pragma once

#include <vector>

#include "platform/Screens.h"

namespace platform::linux_impl {

// Screen changes from the default GDK display.
class GdkScreens : public Screens {
public:
  void observeChanges(std::function<void()> handler) override;

private:
  static void notify(void *self);
  std::vector<std::function<void()>> handlers_;
  bool connected_ = false;
};

} // namespace platform::linux_impl
