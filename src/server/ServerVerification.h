#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Http.h"

inline constexpr const char *kBootstrapURL =
    "http://127.0.0.1:4789/api/bootstrap";

// Asks the bootstrap endpoint whether the server on the port was started with
// `token`. The completion (main queue) gets true only for an HTTP 200.
void bootstrapHealthCheck(platform::Http &http,
                          const std::optional<std::string> &token,
                          std::function<void(bool)> completion);
