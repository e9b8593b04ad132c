#include "shell/AppDelegate.h"

void AppDelegate::setupEventMonitors() {
  // The pointer monitors arrive with hover and click-outside tracking.
}
