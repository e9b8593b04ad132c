#include "shell/AppDelegate.h"

void AppDelegate::startUpdateChecks() {
  // Update checks and their timer arrive with the updater.
}
