#pragma once

#include <cstdint>
#include <functional>
#include <optional>

typedef struct _GSource GSource;

namespace platform::linux_impl {

// Monotonic time in microseconds, as g_get_monotonic_time.
using MonotonicClock = std::function<std::int64_t()>;

// `clock`, or g_get_monotonic_time when it is empty.
MonotonicClock clockOrMonotonicTime(MonotonicClock clock);

// When a deadline source is due: from `at` it runs on any pass of the main
// loop, and the loop wakes for it by `latest` at the latest.
struct Deadline {
  std::int64_t at;
  std::int64_t latest;
};

// A source on the default main context that runs `fire` once `clock` has
// reached the deadline `due` names (none: nothing is due). The deadline is
// read afresh as the loop prepares each wait and checks after it, so moving
// it signals nothing: a ready time set on a source wakes the loop each time.
// Between `at` and `latest` the source rides whatever else wakes the loop.
// The caller holds the returned reference; `due` and `fire` are released
// with the source.
GSource *attachDeadlineSource(const char *name, MonotonicClock clock,
                              std::function<std::optional<Deadline>()> due,
                              std::function<void()> fire);

} // namespace platform::linux_impl
