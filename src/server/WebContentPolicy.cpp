#include "server/WebContentPolicy.h"

#include "server/ContentPolicy.h"

bool decidePolicy(const platform::NavigationAction &action) {
  // New windows are never opened, whatever they would show.
  if (action.opensNewWindow)
    return false;
  return decideNavigation(action.url) == NavigationDecision::allow;
}

bool decideMediaCapture(const platform::MediaCaptureRequest &request) {
  auto origin = parseURLOrigin(request.frameURL);
  if (!origin)
    return false;
  MediaCaptureType type = request.kind == platform::MediaCaptureKind::microphone
                              ? MediaCaptureType::microphone
                          : request.kind == platform::MediaCaptureKind::camera
                              ? MediaCaptureType::camera
                              : MediaCaptureType::cameraAndMicrophone;
  return allowMediaCapture(type, request.isMainFrame, *origin);
}
