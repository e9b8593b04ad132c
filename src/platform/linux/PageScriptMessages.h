#pragma once

namespace platform::linux_impl {

// The messages between the panel's web view and the script runner loaded
// into its web process (webprocess/PageScriptRunner.cpp).
// View to page: run the script in the string parameter; no reply.
inline constexpr const char *kPageScriptMessage = "razod.run-script";
// Page to view, once per page: the runner is in place.
inline constexpr const char *kPageScriptRunnerReady =
    "razod.script-runner-ready";

} // namespace platform::linux_impl
