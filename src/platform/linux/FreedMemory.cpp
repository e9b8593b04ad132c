#include "platform/linux/FreedMemory.h"

#include <glib.h>
#include <malloc.h>

namespace platform::linux_impl {

namespace {
constexpr unsigned kDelaySeconds = 2;
unsigned waiting = 0;
} // namespace

void returnFreedMemorySoon() {
  if (waiting != 0)
    return;
  waiting = g_timeout_add_seconds(
      kDelaySeconds,
      [](gpointer) -> gboolean {
        waiting = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

} // namespace platform::linux_impl
