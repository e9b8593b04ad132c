#include "server/ContentPolicy.h"

#include "server/LocalOrigin.h"

bool isOwnOrigin(const URLOrigin &origin) {
  return origin.scheme == LocalOrigin::scheme &&
         origin.host == LocalOrigin::host && origin.port == LocalOrigin::port;
}

NavigationDecision decideNavigation(const std::optional<std::string> &url) {
  if (!url)
    return NavigationDecision::cancel;
  if (auto origin = parseURLOrigin(*url); origin && isOwnOrigin(*origin))
    return NavigationDecision::allow;
  if (*url == "about:blank")
    return NavigationDecision::allow;
  return NavigationDecision::cancel;
}

bool allowMediaCapture(MediaCaptureType type, bool isMainFrame,
                       const URLOrigin &origin) {
  return type == MediaCaptureType::microphone && isMainFrame &&
         isOwnOrigin(origin);
}
