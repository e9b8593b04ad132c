#pragma once

#include <optional>
#include <string>
#include <string_view>

// The parts of a URL that decide its origin.
struct URLOrigin {
  std::string scheme;
  std::string host;
  std::optional<int> port; // only when the URL names one
};

// Splits an absolute URL; nothing when it has no scheme.
std::optional<URLOrigin> parseURLOrigin(std::string_view url);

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
