#pragma once

namespace platform::linux_impl {

// Settles the process environment before any thread or toolkit starts:
// - the loopback names join `no_proxy`, so that a proxy the user set for
//   the outside world never stands between the application (libcurl, the
//   web view's network process, the local server) and 127.0.0.1;
// - in a Wayland session GTK is told to use X11 (XWayland), unless the user
//   chose a backend: only X11 lets the panel be placed and the pointer be
//   watched across the desktop.
// True when the desktop session is a Wayland one.
bool prepareSessionEnvironment();

} // namespace platform::linux_impl
