#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Http.h"
#include "server/LocalOrigin.h"

// Asks the bootstrap endpoint whether the server on the port was started with
// `token`. The completion (main queue) gets true only for an HTTP 200.
void bootstrapHealthCheck(platform::Http &http,
                          const std::optional<std::string> &token,
                          std::function<void(bool)> completion);
