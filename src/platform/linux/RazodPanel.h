#pragma once

#include "platform/Panel.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::linux_impl {

// An undecorated, transparent, always-on-top GTK window on every workspace,
// kept out of task bars, pagers and window cycling. It can take keyboard
// focus but does not take it when shown.
class RazodPanel : public Panel {
public:
  explicit RazodPanel(const Rect &frame);
  ~RazodPanel() override;

  Rect frame() override { return frame_; }
  void setFrame(const Rect &frame) override;
  double alpha() override;
  void setAlpha(double alpha) override;
  void setIgnoresMouseEvents(bool ignores) override;
  bool ignoresMouseEvents() override { return ignoresMouseEvents_; }
  void orderFrontRegardless() override;
  void makeKeyAndOrderFront() override;
  void focusWebView() override;

  GtkWidget *window() const { return window_; }
  void setContent(GtkWidget *content);

private:
  void applyInputShape();

  GtkWidget *window_;
  GtkWidget *content_ = nullptr;
  Rect frame_;
  bool ignoresMouseEvents_ = false;
};

} // namespace platform::linux_impl
