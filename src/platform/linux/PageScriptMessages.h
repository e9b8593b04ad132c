#pragma once

namespace platform::linux_impl {

// The messages between the panel's web view and the script runner loaded
// into its web process (webprocess/PageScriptRunner.cpp).
// View to page: run the script in the string parameter; no reply.
inline constexpr const char *kPageScriptMessage = "razod.run-script";
// View to page, answered by the runner: it is in place.
inline constexpr const char *kPageScriptRunnerHello =
    "razod.script-runner-hello";

} // namespace platform::linux_impl
