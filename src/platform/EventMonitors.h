#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/MotionInterest.h"

namespace platform {

enum class PointerEvent : unsigned {
  mouseMoved = 1u << 0,
  leftMouseDown = 1u << 1,
  leftMouseUp = 1u << 2,
  leftMouseDragged = 1u << 3,
  rightMouseDown = 1u << 4,
};

// A set of PointerEvent values.
using PointerEventMask = unsigned;

inline constexpr PointerEventMask operator|(PointerEvent a, PointerEvent b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
inline constexpr PointerEventMask operator|(PointerEventMask a,
                                            PointerEvent b) {
  return a | static_cast<unsigned>(b);
}
inline constexpr bool contains(PointerEventMask mask, PointerEvent event) {
  return (mask & static_cast<unsigned>(event)) != 0;
}

// Keeps a monitor installed for as long as it is held.
class EventMonitor {
public:
  virtual ~EventMonitor() = default;
};

// Pointer events of the whole desktop. Handlers run on the main thread and
// read the position from Screens::mouseLocation().
class EventMonitors {
public:
  virtual ~EventMonitors() = default;
  // Events that go to other applications.
  virtual std::shared_ptr<EventMonitor>
  addGlobalMonitor(PointerEventMask mask,
                   std::function<void(PointerEvent)> handler) = 0;
  // Events that go to this application's windows.
  virtual std::shared_ptr<EventMonitor>
  addLocalMonitor(PointerEventMask mask,
                  std::function<void(PointerEvent)> handler) = 0;
  // Global monitors may skip the moves `interest` does not ask for (see
  // MotionInterestFilter), so that a pointer moving far away wakes nothing;
  // nullopt asks for every move. Global coordinates.
  virtual void setMotionInterest(std::optional<MotionInterest> interest) = 0;
};

} // namespace platform
