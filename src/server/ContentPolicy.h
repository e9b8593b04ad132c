#pragma once

#include <optional>
#include <string>

#include "coding/BrowserOrigin.h"

// Exactly "http", "127.0.0.1" and port 4789, compared case-sensitively.
bool isOwnOrigin(const URLOrigin &origin);

enum class NavigationDecision { allow, cancel };

// Only the own origin and "about:blank" may be shown; anything else,
// including a navigation without a URL, is cancelled.
NavigationDecision decideNavigation(const std::optional<std::string> &url);

enum class MediaCaptureType { microphone, camera, cameraAndMicrophone };

// Only the own origin's main frame may capture, and only the microphone.
bool allowMediaCapture(MediaCaptureType type, bool isMainFrame,
                       const URLOrigin &origin);
