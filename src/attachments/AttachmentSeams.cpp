#include "shell/AppDelegate.h"

// Pasteboard attachments and region screenshots arrive with the attachments
// subsystem.

bool AppDelegate::attachFromPasteboard() { return false; }

void AppDelegate::captureRegion() {}
