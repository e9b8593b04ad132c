#pragma once

#include "platform/Processes.h"

namespace platform::linux_impl {

// fork + exec. The child gets PR_SET_PDEATHSIG, so it is killed when this
// process dies, however that happens. Spawn from the main thread: the death
// signal follows the thread that forked.
class PosixProcesses : public Processes {
public:
  SpawnResult spawn(const ProcessLaunch &launch) override;
};

} // namespace platform::linux_impl
