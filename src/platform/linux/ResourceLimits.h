#pragma once

#include <optional>
#include <string>

namespace platform::linux_impl {

// Under too low a limit on open files or on address space, GLib and WebKit
// abort during their start-up without a word. Call before either starts:
// raises soft limits towards the hard ones (the server inherits them), and
// describes the first limit that is still too low, for the user, or gives
// nothing when all suffice.
std::optional<std::string> raiseResourceLimits();

} // namespace platform::linux_impl
