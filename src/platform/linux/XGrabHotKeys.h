#pragma once

#include <memory>
#include <vector>

#include "platform/HotKeys.h"
#include "platform/Log.h"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace platform::linux_impl {

// Hot keys as passive key grabs (XGrabKey) on the root window, over an X
// connection of their own so that they work before GTK has started. Each
// key is found by its symbol in the current layout and grabbed with every
// combination of Caps Lock, Num Lock and Scroll Lock; a change of keyboard
// layout grabs the keys anew. A combination another client holds is
// refused by the server (BadAccess), which is caught for that request alone.
class XGrabHotKeys : public HotKeys {
public:
  explicit XGrabHotKeys(Log &log) : log_(log) {}
  ~XGrabHotKeys() override;
  XGrabHotKeys(const XGrabHotKeys &) = delete;
  XGrabHotKeys &operator=(const XGrabHotKeys &) = delete;

  void setHandler(std::function<void(std::uint32_t)> handler) override;
  std::shared_ptr<HotKeyRegistration>
  registerHotKey(const HotKey &key, std::uint32_t identifier) override;
  void unregisterHotKey(HotKeyRegistration &registration) override;
  // X has no shortcut service of the desktop's: answers std::nullopt.
  void bindDesktopShortcuts(
      std::vector<DesktopShortcut> shortcuts,
      std::function<void(const std::optional<DesktopTriggers> &)> bound)
      override;

private:
  struct Grab;

  bool connect();
  bool grab(Grab &grab);
  void ungrab(Grab &grab);
  void regrabAll();
  void handle(XEvent &event);
  void drainQueuedEvents();
  void scheduleDrainIfQueued();

  Log &log_;
  std::function<void(std::uint32_t)> handler_;
  Display *display_ = nullptr;
  unsigned watch_ = 0;
  unsigned drainSource_ = 0;
  // The modifier bits of the lock keys in the current keyboard mapping.
  unsigned lockMasks_ = 0;
  unsigned altMask_ = 0;
  std::vector<Grab *> grabs_;
};

} // namespace platform::linux_impl
