#pragma once

#include <string>
#include <sys/types.h>

#include "platform/Processes.h"

namespace platform::linux_impl {

// How a started program relates to this process.
enum class ChildLifetime {
  // A child of this process, killed (PR_SET_PDEATHSIG) when the thread that
  // started it ends. Standard streams are inherited.
  endsWithThisProcess,
  // A program in a session of its own, started through a process that leaves
  // at once so that init (or the nearest subreaper) adopts it; its standard
  // input is /dev/null.
  detached,
};

struct ChildStart {
  pid_t pid = -1;    // the child's; 0 for a detached program
  std::string error; // why it could not start; empty when it started
};

// The one fork and exec of this program. `passedDescriptor`, when not
// negative, is open in the child as ProcessLaunch::passedSocketDescriptor.
// An empty working directory stands for "/". Returns once the program's
// exec succeeded or failed.
ChildStart startChild(const ProcessLaunch &launch, ChildLifetime lifetime,
                      int passedDescriptor = -1);

} // namespace platform::linux_impl
