#pragma once

#include <vector>

#include "platform/Screens.h"
#include "platform/linux/GtkRuntime.h"

namespace platform::linux_impl {

// Screen changes from the default GDK display.
class GdkScreens : public Screens {
public:
  explicit GdkScreens(GtkRuntime &gtk) : gtk_(gtk) {}
  void observeChanges(std::function<void()> handler) override;

private:
  void connect();
  static void notify(void *self);

  GtkRuntime &gtk_;
  std::vector<std::function<void()>> handlers_;
  bool connecting_ = false;
};

} // namespace platform::linux_impl
