#pragma once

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
