#include <atomic>

#include "shell/AppDelegate.h"

void AppDelegate::installRazodSwizzle() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true))
    return;
  // The forced-cursor hooks are installed here once cursor control exists.
}

void AppDelegate::setTextCursor(bool) {
  // Forcing the cursor arrives with cursor control.
}
