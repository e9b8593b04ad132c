#pragma once

#include <string>

namespace platform::linux_impl {

// The user's temporary directory: $TMPDIR when it names a folder, else
// "/tmp"; without a trailing slash.
std::string temporaryDirectory();

} // namespace platform::linux_impl
