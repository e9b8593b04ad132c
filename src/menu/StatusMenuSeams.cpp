#include "shell/AppDelegate.h"

// The status item and its menu arrive with the menu subsystem.

std::shared_ptr<platform::StatusItem> AppDelegate::makeStatusItem() {
  return nullptr;
}

void AppDelegate::updateStatusItemAppearance() {}

void AppDelegate::rebuildStatusMenu() {}
