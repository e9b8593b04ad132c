#include "platform/linux/MotionPacer.h"

#include <glib.h>

namespace platform::linux_impl {

MotionPacer::~MotionPacer() {
  if (timer_)
    g_source_remove(timer_);
}

void MotionPacer::motion(PointerEvent kind, Point at) {
  if (timer_) {
    held_ = {kind, at};
    return;
  }
  timer_ =
      g_timeout_add(kMotionFrameMilliseconds, &MotionPacer::frameEnded, this);
  deliver_(kind, at);
}

void MotionPacer::flush() {
  if (auto held = std::exchange(held_, std::nullopt))
    deliver_(held->first, held->second);
}

int MotionPacer::frameEnded(void *self) {
  auto *pacer = static_cast<MotionPacer *>(self);
  if (pacer->held_) {
    // Another frame begins with the motion held back.
    pacer->flush();
    return G_SOURCE_CONTINUE;
  }
  pacer->timer_ = 0;
  return G_SOURCE_REMOVE;
}

} // namespace platform::linux_impl
