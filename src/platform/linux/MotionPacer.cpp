/*
 * Limits pointer motion to one delivery per frame. `motion` hands an event on at once when a frame
 * has passed since the last delivery; otherwise it keeps that event as the held one, and the
 * deadline source calls `flush` when the held event's frame ends.
 */
#include "platform/linux/MotionPacer.h"

#include <glib.h>

namespace platform::linux_impl {

namespace {
// Clock values are in microseconds, so 16 ms is 16000 here.
constexpr std::int64_t kFrameMicroseconds = kMotionFrameMilliseconds * 1000;
} // namespace

MotionPacer::MotionPacer(Deliver deliver, MonotonicClock clock)
    : deliver_(std::move(deliver)),
      clock_(clockOrMonotonicTime(std::move(clock))),
      deadline_(attachDeadlineSource(
          "pointer motion held", clock_,
          [this]() -> std::optional<Deadline> {
            if (!held_)
              return std::nullopt;
            return Deadline{heldUntil_, heldUntil_};
          },
          [this] { flush(); })) {}

MotionPacer::~MotionPacer() {
  g_source_destroy(deadline_);
  g_source_unref(deadline_);
}

void MotionPacer::motion(PointerEvent kind, Point at) {
  std::int64_t now = clock_();
  // The INT64_MIN / 2 start lets the first motion always pass without overflow. If the last
  // delivery was at 1000 and a motion comes at 10000, 9000 < 16000, so it is held until 26000.
  if (now - lastHandedOn_ >= kFrameMicroseconds) {
    held_.reset();
    handOn(kind, at, now);
    return;
  }
  held_ = {kind, at};
  heldUntil_ = now + kFrameMicroseconds;
}

void MotionPacer::flush() {
  // Clearing the held motion before delivering keeps a re-entrant `motion` or `flush` from seeing
  // it again.
  if (auto held = std::exchange(held_, std::nullopt))
    handOn(held->first, held->second, clock_());
}

void MotionPacer::handOn(PointerEvent kind, Point at, std::int64_t now) {
  lastHandedOn_ = now;
  deliver_(kind, at);
}

} // namespace platform::linux_impl
