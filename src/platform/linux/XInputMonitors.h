#pragma once

#include <memory>
#include <vector>

#include "platform/EventMonitors.h"
#include "platform/linux/DesktopNotices.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/MotionPacer.h"
#include "platform/linux/PointerLocator.h"
#include "platform/linux/XRecordMotion.h"

typedef union _GdkEvent GdkEvent;
typedef struct _GdkEventCrossing GdkEventCrossing;

namespace platform::linux_impl {

// Global monitors from XInput 2 raw events selected on the root window, and
// motion from the RECORD extension where the server offers it: they arrive
// for every application without grabbing anything. An event counts as
// going to another application unless the pointer is over one of ours that
// takes input, which the crossing events of our windows keep track of. Local
// monitors see this application's own GDK events.
// Raw events carry the physical button: it is mapped through the server's
// pointer button map (a left-handed mouse swaps 1 and 3), which is read
// again whenever it changes.
class XInputMonitors : public EventMonitors {
public:
  // Without XInput 2 only the local monitors work; `notices` tells the user.
  XInputMonitors(GtkRuntime &gtk, PointerLocator &pointer,
                 DesktopNotices &notices);
  ~XInputMonitors() override;

  std::shared_ptr<EventMonitor>
  addGlobalMonitor(PointerEventMask mask,
                   std::function<void(PointerEvent)> handler) override {
    return add(true, mask, std::move(handler));
  }
  std::shared_ptr<EventMonitor>
  addLocalMonitor(PointerEventMask mask,
                  std::function<void(PointerEvent)> handler) override {
    return add(false, mask, std::move(handler));
  }
  void setMotionInterest(std::optional<MotionInterest> interest) override;

private:
  struct Entry {
    bool global;
    PointerEventMask mask;
    std::function<void(PointerEvent)> handler;
    bool removed = false;
  };
  class Token;

  std::shared_ptr<EventMonitor> add(bool global, PointerEventMask mask,
                                    std::function<void(PointerEvent)> handler);
  void start();
  void dispatch(PointerEvent event, bool global, Point at);
  void moved(int rootX, int rootY, bool leftButtonDown);
  void trackCrossing(const GdkEventCrossing &crossing);
  Point toGlobal(double rootX, double rootY) const;
  // The interest in root-window device pixels, for the RECORD reader.
  void passInterestOn();
  static int filterRawEvent(void *xevent, GdkEvent *, void *self);
  static void handleGdkEvent(GdkEvent *event, void *self);
  void readButtonMap();
  int logicalButton(int physical) const;

  GtkRuntime &gtk_;
  PointerLocator &pointer_;
  DesktopNotices &notices_;
  std::vector<std::shared_ptr<Entry>> entries_;
  // Dispatches under way: monitors removed meanwhile are erased after them.
  int dispatching_ = 0;
  int xiOpcode_ = -1;
  bool started_ = false;
  bool leftButtonDown_ = false;
  std::vector<unsigned char> buttonMap_;
  bool overOwnWindow_ = false;
  std::unique_ptr<XRecordMotion> recordedMotion_;
  std::optional<MotionInterest> interest_;
  // Motion over our own windows, for the local monitors.
  MotionPacer localMotion_{
      [this](PointerEvent event, Point at) { dispatch(event, false, at); }};
};

} // namespace platform::linux_impl
