#pragma once

#include <optional>
#include <string>

#include "platform/Files.h"
#include "platform/ProcessInfo.h"
#include "platform/Random.h"

// A fresh token for this launch: 32 random bytes in URL-safe base64 without
// padding (43 characters), or two UUIDs without dashes (64 upper-case hex
// characters) when the random source fails.
std::string generateLaunchAuthToken(platform::Random &random);

// Where another program may leave the token; this program only reads it.
std::string launchAuthTokenFilePath(platform::ProcessInfo &processInfo);

// The token file's UTF-8 content without surrounding white space, or nothing
// when the file is missing, unreadable, not UTF-8 or blank.
std::optional<std::string>
readLaunchAuthTokenFromDisk(platform::Files &files,
                            platform::ProcessInfo &processInfo);
