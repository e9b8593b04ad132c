#include "platform/linux/DeadlineSource.h"

#include <glib.h>

namespace platform::linux_impl {

namespace {

struct Callbacks {
  MonotonicClock clock;
  std::function<std::optional<Deadline>()> due;
  std::function<void()> fire;
};

struct Source {
  GSource source;
  Callbacks *callbacks;
};

Callbacks &of(GSource *source) {
  return *reinterpret_cast<Source *>(source)->callbacks;
}

gboolean prepare(GSource *source, gint *timeout) {
  *timeout = -1;
  auto deadline = of(source).due();
  if (!deadline)
    return FALSE;
  std::int64_t now = of(source).clock();
  if (deadline->at <= now)
    return TRUE;
  std::int64_t left = deadline->latest - now;
  *timeout = left <= 0 ? 0 : static_cast<gint>((left + 999) / 1000);
  return FALSE;
}

gboolean check(GSource *source) {
  auto deadline = of(source).due();
  return deadline && deadline->at <= of(source).clock();
}

gboolean dispatch(GSource *source, GSourceFunc, gpointer) {
  of(source).fire();
  return G_SOURCE_CONTINUE;
}

void finalize(GSource *source) { delete &of(source); }

} // namespace

MonotonicClock clockOrMonotonicTime(MonotonicClock clock) {
  return clock ? std::move(clock) : MonotonicClock(&g_get_monotonic_time);
}

GSource *attachDeadlineSource(const char *name, MonotonicClock clock,
                              std::function<std::optional<Deadline>()> due,
                              std::function<void()> fire) {
  static GSourceFuncs funcs = {&prepare,  &check,  &dispatch,
                               &finalize, nullptr, nullptr};
  GSource *source = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source *>(source)->callbacks =
      new Callbacks{std::move(clock), std::move(due), std::move(fire)};
  g_source_set_name(source, name);
  g_source_attach(source, nullptr);
  return source;
}

} // namespace platform::linux_impl
