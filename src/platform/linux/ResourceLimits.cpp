#include "platform/linux/ResourceLimits.h"

#include <algorithm>
#include <sys/resource.h>

namespace platform::linux_impl {

namespace {

// A soft limit on descriptors (often 1024) is raised this far where the
// hard one allows: the server keeps a descriptor per connection.
constexpr rlim_t kWantedDescriptors = 8192;
// A bare start-up (no session bus, keyring or sound) needs 32: below, GLib
// aborts while the web view starts, or the server cannot read its files.
// Twice that leaves room for the session's services and the server's
// connections.
constexpr rlim_t kFewestDescriptors = 64;
// WebKit reserves large address ranges for its script engine up front: it
// aborts below 6 GiB. 8 GiB leaves room to grow.
constexpr rlim_t kLeastAddressSpace = rlim_t(8) << 30;

// Raises the soft limit of `resource` to `wanted`, or as far as the hard
// limit allows; the soft limit that holds afterwards.
rlim_t raise(int resource, rlim_t wanted) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0)
    return RLIM_INFINITY; // unknown: assumed to suffice
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
    return limit.rlim_cur;
  rlim_t soft = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY
                       ? wanted
                       : std::min(limit.rlim_max, wanted);
  return setrlimit(resource, &limit) == 0 ? limit.rlim_cur : soft;
}

} // namespace

std::optional<std::string> raiseResourceLimits() {
  if (rlim_t files = raise(RLIMIT_NOFILE, kWantedDescriptors);
      files < kFewestDescriptors)
    return "The limit on open files (ulimit -n) is " + std::to_string(files) +
           "; Quorin needs at least " + std::to_string(kFewestDescriptors) +
           ".";
  if (rlim_t space = raise(RLIMIT_AS, kLeastAddressSpace);
      space < kLeastAddressSpace)
    return "The limit on virtual memory (ulimit -v) is " +
           std::to_string(space / 1024) + " KB; Quorin needs at least " +
           std::to_string(kLeastAddressSpace / 1024) + " KB.";
  return std::nullopt;
}

} // namespace platform::linux_impl
