#include "shell/AppDelegate.h"

void AppDelegate::repositionRazodPanel() {
  // Screen following arrives with the panel; with no panel there is nothing
  // to re-place.
}
