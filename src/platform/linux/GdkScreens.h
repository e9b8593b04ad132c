#pragma once

#include <vector>

#include "platform/Screens.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/PointerLocator.h"

typedef struct _GdkDisplay GdkDisplay;

namespace platform::linux_impl {

// GDK monitors as screens with their work areas, the pointer from the X
// server, and changes of the screens and of the bars along their edges.
// No monitor on Linux reports a camera housing: the top inset is 0 and the
// auxiliary areas are absent. A screen's display number is its RandR output.
class GdkScreens : public Screens {
public:
  GdkScreens(GtkRuntime &gtk, PointerLocator &pointer)
      : gtk_(gtk), pointer_(pointer) {}

  const std::vector<Screen> &screens() override;
  std::optional<Screen> mainScreen() override;
  Point mouseLocation() override;
  void observeChanges(std::function<void()> handler) override;

private:
  void connect();
  void watchWorkArea(GdkDisplay *display);
  static void notify(void *self);
  std::vector<Screen> read() const;

  GtkRuntime &gtk_;
  PointerLocator &pointer_;
  std::vector<std::function<void()>> handlers_;
  bool connected_ = false;
  unsigned long workAreaAtoms_[2] = {0, 0};
  // Read once per change of the screens: the pointer handler asks for
  // them on every event.
  std::vector<Screen> screens_;
  bool current_ = false;
};

} // namespace platform::linux_impl
