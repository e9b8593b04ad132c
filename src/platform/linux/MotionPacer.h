#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/EventMonitors.h"
#include "platform/Geometry.h"

namespace platform::linux_impl {

// One display frame at 60 Hz: pointer motion is handed on at most this
// often, wherever it comes from.
inline constexpr unsigned kMotionFrameMilliseconds = 16;

// Hands pointer motion on at most once per display frame, as GDK does with
// motion for its own widgets: the first motion after a rest at once, the
// later motions of a frame at its end, as one, at the last place.
class MotionPacer {
public:
  using Deliver = std::function<void(PointerEvent, Point)>;

  explicit MotionPacer(Deliver deliver) : deliver_(std::move(deliver)) {}
  ~MotionPacer();
  MotionPacer(const MotionPacer &) = delete;
  MotionPacer &operator=(const MotionPacer &) = delete;

  void motion(PointerEvent kind, Point at);
  // Hands on a motion still held, ahead of an event that must follow it.
  void flush();

private:
  static int frameEnded(void *self);

  Deliver deliver_;
  std::optional<std::pair<PointerEvent, Point>> held_;
  unsigned timer_ = 0;
};

} // namespace platform::linux_impl
