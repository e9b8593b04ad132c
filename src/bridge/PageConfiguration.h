#pragma once

#include <optional>
#include <string>

#include "platform/WebView.h"

// How the web view is set up for the page: its messages arrive under
// "razodHost", it may start playback without a click, and with a launch
// token it finds the token as a global before any of its own scripts run.
platform::WebViewConfiguration
pageConfiguration(const std::optional<std::string> &launchAuthToken);
