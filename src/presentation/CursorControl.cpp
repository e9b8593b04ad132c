#include <atomic>

#include "presentation/PanelPresenter.h"

namespace {
constexpr double kCursorInterval = 1.0 / 60;
// Up to half a frame late, a tick shares the main loop's wake-up with the
// pointer's own events instead of waking it once more each frame.
constexpr double kCursorTolerance = kCursorInterval / 2;
} // namespace

void PanelPresenter::installRazodSwizzle() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true))
    return;
  services_.cursors.install();
}

void PanelPresenter::setTextCursor(bool wanted) {
  if (!wanted) {
    if (cursorTimer)
      cursorTimer->invalidate();
    cursorTimer.reset();
    services_.cursors.setForced(std::nullopt);
    services_.cursors.set(platform::CursorKind::Arrow);
    return;
  }
  services_.cursors.setForced(wantedCursor);
  services_.cursors.set(wantedCursor);
  if (cursorTimer)
    return;
  // Re-asserts the cursor the page wants, read afresh on every tick.
  std::weak_ptr<PanelPresenter> weak = weak_from_this();
  cursorTimer =
      services_.mainQueue.repeating(kCursorInterval, kCursorTolerance, [weak] {
        if (auto self = weak.lock())
          self->services_.cursors.set(self->wantedCursor);
      });
}

void PanelPresenter::applyCursorKind(const std::optional<std::string> &kind) {
  textCursorWanted = kind == "text" || kind == "pointer";
  wantedCursor = kind == "pointer" ? platform::CursorKind::PointingHand
                                   : platform::CursorKind::IBeam;
  setTextCursor(textCursorWanted);
}
