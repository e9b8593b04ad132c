#pragma once

#include "platform/WebView.h"

// The web view's answers: whether a navigation may go ahead (never into a
// new window) and whether a page may capture media.
bool decidePolicy(const platform::NavigationAction &action);
bool decideMediaCapture(const platform::MediaCaptureRequest &request);
