#include <atomic>

#include "shell/AppDelegate.h"

namespace {
constexpr double kCursorInterval = 1.0 / 60;
} // namespace

void AppDelegate::installRazodSwizzle() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true))
    return;
  platform.cursors.install();
}

void AppDelegate::setTextCursor(bool wanted) {
  if (!wanted) {
    if (cursorTimer)
      cursorTimer->invalidate();
    cursorTimer.reset();
    platform.cursors.setForced(std::nullopt);
    platform.cursors.set(platform::CursorKind::Arrow);
    return;
  }
  platform.cursors.setForced(wantedCursor);
  platform.cursors.set(wantedCursor);
  if (cursorTimer)
    return;
  // Re-asserts the cursor the page wants, read afresh on every tick.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  cursorTimer = platform.mainQueue.repeating(kCursorInterval, 0, [weak] {
    if (auto self = weak.lock())
      self->platform.cursors.set(self->wantedCursor);
  });
}
