#include "platform/linux/MotionPacer.h"

#include <glib.h>

namespace platform::linux_impl {

namespace {
constexpr std::int64_t kFrameMicroseconds = kMotionFrameMilliseconds * 1000;
} // namespace

struct MotionPacer::Source {
  GSource source;
  MotionPacer *pacer;
};

MotionPacer::MotionPacer(Deliver deliver, Clock clock)
    : deliver_(std::move(deliver)),
      clock_(clock ? std::move(clock) : Clock(&g_get_monotonic_time)) {
  static GSourceFuncs funcs = {&MotionPacer::prepare,
                               &MotionPacer::check,
                               &MotionPacer::dispatch,
                               nullptr,
                               nullptr,
                               nullptr};
  deadline_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source *>(deadline_)->pacer = this;
  g_source_set_name(deadline_, "pointer motion held");
  g_source_attach(deadline_, nullptr);
}

MotionPacer::~MotionPacer() {
  g_source_destroy(deadline_);
  g_source_unref(deadline_);
}

void MotionPacer::motion(PointerEvent kind, Point at) {
  std::int64_t now = clock_();
  if (now - lastHandedOn_ >= kFrameMicroseconds) {
    held_.reset();
    handOn(kind, at, now);
    return;
  }
  held_ = {kind, at};
  heldUntil_ = now + kFrameMicroseconds;
}

void MotionPacer::flush() {
  if (auto held = std::exchange(held_, std::nullopt))
    handOn(held->first, held->second, clock_());
}

void MotionPacer::handOn(PointerEvent kind, Point at, std::int64_t now) {
  lastHandedOn_ = now;
  deliver_(kind, at);
}

int MotionPacer::prepare(GSource *source, int *timeout) {
  MotionPacer *pacer = reinterpret_cast<Source *>(source)->pacer;
  *timeout = -1;
  if (!pacer->held_)
    return FALSE;
  std::int64_t left = pacer->heldUntil_ - pacer->clock_();
  if (left <= 0)
    return TRUE;
  *timeout = static_cast<int>((left + 999) / 1000);
  return FALSE;
}

int MotionPacer::check(GSource *source) {
  MotionPacer *pacer = reinterpret_cast<Source *>(source)->pacer;
  return pacer->held_ && pacer->heldUntil_ <= pacer->clock_();
}

int MotionPacer::dispatch(GSource *source, int (*)(void *), void *) {
  reinterpret_cast<Source *>(source)->pacer->flush();
  return G_SOURCE_CONTINUE;
}

} // namespace platform::linux_impl
