#pragma once

#include <algorithm>
#include <glib.h>

// Runs the default GLib main context until `done()` or the time limit.
template <typename Done> bool spinMainLoopUntil(Done done, double seconds = 5) {
  gint64 deadline =
      g_get_monotonic_time() + gint64(seconds * G_TIME_SPAN_SECOND);
  // Wakes the loop regularly so the deadline is noticed.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// Runs what the default main context has ready now, without waiting.
inline void runReady() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// How long the default main context would sleep in its next poll, in
// milliseconds (-1: until a descriptor wakes it). One pass without the
// poll: what is ready runs.
inline int nextWaitMilliseconds() {
  GMainContext *context = g_main_context_default();
  g_main_context_acquire(context);
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  GPollFD fds[64];
  gint timeout = -1;
  gint count = g_main_context_query(context, priority, &timeout, fds, 64);
  if (g_main_context_check(context, priority, fds, std::min(count, 64)))
    g_main_context_dispatch(context);
  g_main_context_release(context);
  return timeout;
}
