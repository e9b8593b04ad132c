#pragma once

#include <optional>
#include <string>

#include "platform/Files.h"

// The SHA-256 of a file's bytes as 64 lowercase hexadecimal digits, read in
// chunks of 1 MiB so memory does not grow with the file; nothing when the
// file cannot be opened or a read fails.
std::optional<std::string> sha256Of(platform::Files &files,
                                    const std::string &path);
