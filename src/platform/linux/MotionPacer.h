#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/EventMonitors.h"
#include "platform/Geometry.h"
#include "platform/linux/DeadlineSource.h"

namespace platform::linux_impl {

// One display frame at 60 Hz: pointer motion is handed on at most this
// often, wherever it comes from.
inline constexpr unsigned kMotionFrameMilliseconds = 16;

// Hands pointer motion on at most once per display frame. A motion a frame
// or more after the last one handed on goes at once, from the event that
// brought it; one sooner is held, replacing any held before, and goes a frame
// after it came unless a later motion goes first. A pointer moving steadily
// so costs no wake-up of its own: only the motion it stops with waits.
class MotionPacer {
public:
  using Deliver = std::function<void(PointerEvent, Point)>;

  explicit MotionPacer(Deliver deliver, MonotonicClock clock = {});
  ~MotionPacer();
  MotionPacer(const MotionPacer &) = delete;
  MotionPacer &operator=(const MotionPacer &) = delete;

  void motion(PointerEvent kind, Point at);
  // Hands on a motion still held, ahead of an event that must follow it.
  void flush();

private:
  void handOn(PointerEvent kind, Point at, std::int64_t now);

  Deliver deliver_;
  MonotonicClock clock_;
  std::optional<std::pair<PointerEvent, Point>> held_;
  std::int64_t lastHandedOn_ = INT64_MIN / 2;
  std::int64_t heldUntil_ = 0;
  // Runs once the held motion's frame has ended; holding a motion or
  // letting one go signals nothing to the main loop.
  GSource *deadline_;
};

} // namespace platform::linux_impl
