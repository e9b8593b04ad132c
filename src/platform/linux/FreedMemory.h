#pragma once

namespace platform::linux_impl {

// Hands the memory the allocator holds free back to the system a couple of
// seconds from now. A page load leaves much freed behind (the start-up's
// and the load's own work), which glibc otherwise keeps for reuse. Calls
// while one waits join it. Main thread only.
void returnFreedMemorySoon();

} // namespace platform::linux_impl
