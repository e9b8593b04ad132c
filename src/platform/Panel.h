#pragma once

#include <functional>
#include <memory>

#include "platform/Geometry.h"
#include "platform/MainQueue.h"

namespace platform {

// The borderless, transparent, always-on-top window that holds the page.
// Frames are in global coordinates.
class Panel {
public:
  virtual ~Panel() = default;
  virtual Rect frame() = 0;
  virtual void setFrame(const Rect &frame) = 0;
  virtual double alpha() = 0;
  virtual void setAlpha(double alpha) = 0;
  // True lets every click pass through to the windows below.
  virtual void setIgnoresMouseEvents(bool ignores) = 0;
  virtual bool ignoresMouseEvents() = 0;
  // Shows the panel without activating the application.
  virtual void orderFrontRegardless() = 0;
  // Gives the panel keyboard focus and raises it.
  virtual void makeKeyAndOrderFront() = 0;
  // Moves keyboard focus inside the panel to its web view.
  virtual void focusWebView() = 0;
  // The part of the panel the page draws on, in panel coordinates. Where
  // transparency cannot be shown, the rest of the panel is cut away.
  virtual void setVisibleArea(const Rect &area) = 0;

  // Asked by the panel's paste shortcut; true when the paste was taken.
  std::function<bool()> pasteAttachments;
  // The frame/alpha animation running on this panel, if any.
  std::shared_ptr<Timer> animation;
};

} // namespace platform
