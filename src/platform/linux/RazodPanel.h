#pragma once

#include <optional>

#include "platform/Panel.h"

typedef struct _GtkWidget GtkWidget;
typedef union _XEvent XEvent;
typedef union _GdkEvent GdkEvent;

namespace platform::linux_impl {

// An undecorated, transparent window on every workspace that no window
// manager manages (override-redirect): nothing moves, constrains or
// decorates it, and it stays above managed windows, full-screen ones
// included. A dock-type window would still be managed: managers place docks,
// stack them below full-screen windows and give them focus by rules of
// their own, so typing in the page would depend on the desktop. This window
// takes keyboard focus only when asked, straight from the X server. Its
// frame is where the X server has it.
class RazodPanel : public Panel {
public:
  explicit RazodPanel(const Rect &frame);
  ~RazodPanel() override;

  // After a move, the position is read back once from the X server.
  Rect frame() override;
  void setFrame(const Rect &frame) override;
  double alpha() override;
  void setAlpha(double alpha) override;
  void setIgnoresMouseEvents(bool ignores) override;
  bool ignoresMouseEvents() override { return ignoresMouseEvents_; }
  void orderFrontRegardless() override;
  void makeKeyAndOrderFront() override;
  void focusWebView() override;
  void setVisibleArea(const Rect &area) override;

  GtkWidget *window() const { return window_; }
  void setContent(GtkWidget *content);

private:
  void realized();
  void applyInputShape();
  void applyVisibleShape();
  std::optional<Rect> readBack();
  static int filterRootEvent(XEvent *event, GdkEvent *, RazodPanel *self);
  void raiseSoon();
  void raiseIfCovered();

  GtkWidget *window_;
  GtkWidget *content_ = nullptr;
  Rect frame_;
  bool readBackPending_ = false;
  bool ignoresMouseEvents_ = false;
  std::optional<Rect> visibleArea_;
  bool watchingRoot_ = false;
  unsigned long stackingAtom_ = 0;
  unsigned raiseSource_ = 0;
  unsigned long compositedHandler_ = 0;
};

} // namespace platform::linux_impl
