#include <algorithm>
#include <cmath>

#include "bridge/PageCommands.h"
#include "bridge/PageScripts.h"
#include "presentation/PanelPresenter.h"

namespace {

using platform::contains;
using platform::PointerEvent;

platform::Rect grown(const platform::Rect &r, double dx, double dy) {
  return {{r.origin.x - dx, r.origin.y - dy},
          {r.size.width + 2 * dx, r.size.height + 2 * dy}};
}

// Global coordinates (y up) to the panel's (origin top-left, y down).
platform::Point inPanel(platform::Point global, const platform::Rect &frame) {
  return {global.x - frame.origin.x,
          frame.origin.y + frame.size.height - global.y};
}

int truncated(double v) { return static_cast<int>(std::trunc(v)); }

// Where the open page hears of the pointer, in panel space, edges included:
// a little beyond the panel, so that a drag that leaves it is followed.
constexpr platform::Rect kOpenPageReach{{-120, -20}, {740, 600}};

bool reaches(platform::Point p) {
  const auto &r = kOpenPageReach;
  return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width &&
         p.y >= r.origin.y && p.y <= r.origin.y + r.size.height;
}

platform::Rect united(const platform::Rect &a, const platform::Rect &b) {
  double left = std::min(a.origin.x, b.origin.x);
  double top = std::min(a.origin.y, b.origin.y);
  double right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  double bottom =
      std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{left, top}, {right - left, bottom - top}};
}

} // namespace

void PanelPresenter::setHitRect(const platform::Rect &rect) {
  hitRectInPanel = rect;
  // The page sends its rectangle when it (re)loads and when it opens or
  // closes: each may have forgotten that the pointer is away.
  pageKnowsPointerAway_ = false;
  if (panel_)
    panel_->setVisibleArea(grown(rect, 10, 10));
  updateMotionInterest();
}

void PanelPresenter::restsAt(const platform::Screen &screen,
                             const platform::Rect &frame) {
  restScreen_ = screen.frame;
  restFrame_ = frame;
  updateMotionInterest();
}

// Every move that can matter here falls in the hover region or the open
// page's reach around the panel at rest (slides only run above it), or
// leaves the panel's screen, which the panel may follow.
void PanelPresenter::updateMotionInterest() {
  if (!restScreen_)
    return;
  platform::Rect reach =
      grown(united(kOpenPageReach, grown(hitRectInPanel, 10, 6)), 1, 1);
  platform::Rect near{{restFrame_.origin.x + reach.origin.x,
                       restFrame_.origin.y + restFrame_.size.height -
                           reach.origin.y - reach.size.height},
                      reach.size};
  services_.eventMonitors.setMotionInterest(
      platform::MotionInterest{near, *restScreen_});
}

void PanelPresenter::setupEventMonitors() {
  std::weak_ptr<PanelPresenter> weak = weak_from_this();
  auto pointer = [weak](PointerEvent) {
    if (auto self = weak.lock())
      self->handlePointerEvent();
  };
  auto click = [weak](PointerEvent event) {
    if (auto self = weak.lock())
      self->handleClickEvent(event);
  };
  auto &monitors = services_.eventMonitors;
  globalMouseMonitor = monitors.addGlobalMonitor(
      PointerEvent::mouseMoved | PointerEvent::leftMouseDragged, pointer);
  globalClickMonitor = monitors.addGlobalMonitor(
      PointerEvent::leftMouseDown | PointerEvent::leftMouseUp |
          PointerEvent::rightMouseDown | PointerEvent::leftMouseDragged,
      click);
  localMouseMonitor = monitors.addLocalMonitor(
      PointerEvent::leftMouseDown | PointerEvent::rightMouseDown |
          PointerEvent::mouseMoved,
      pointer);
}

void PanelPresenter::handlePointerEvent() {
  followCursorScreenIfNeeded();
  if (!panel_)
    return;
  platform::Point p =
      inPanel(services_.screens.mouseLocation(), panel_->frame());
  bool inside = contains(grown(hitRectInPanel, 10, 6), p);

  if (panel_->ignoresMouseEvents() == inside)
    panel_->setIgnoresMouseEvents(!inside);
  if (textCursorWanted) {
    if (inside) {
      services_.cursors.set(wantedCursor);
    } else {
      textCursorWanted = false;
      setTextCursor(false);
    }
  }
  if (inside != isHoveringRazod) {
    isHoveringRazod = inside;
    channel_.evaluate(PageScripts::pouchHover(inside));
  }
  if (!channel_.isAttached())
    return;
  if (!page_.isRazodOpen) {
    // Inside the hover region every event is reported; away from it only
    // the news that the pointer has gone, once, so the page and its process
    // rest while the pointer moves elsewhere.
    if (inside) {
      pageKnowsPointerAway_ = false;
      channel_.evaluate(
          PageScripts::collapsedPointer(truncated(p.x), truncated(p.y)));
    } else if (!pageKnowsPointerAway_) {
      pageKnowsPointerAway_ = true;
      channel_.evaluate(PageScripts::collapsedPointer(-1, -1));
    }
    return;
  }
  pageKnowsPointerAway_ = false;
  if (reaches(p))
    channel_.evaluate(PageScripts::cursorMove(truncated(p.x), truncated(p.y)));
}

void PanelPresenter::handleClickEvent(PointerEvent event) {
  platform::Point where = services_.screens.mouseLocation();
  switch (event) {
  case PointerEvent::leftMouseDown:
    outsidePressStart = std::nullopt;
    if (page_.isRazodOpen && panel_ &&
        !contains(grown(hitRectInPanel, 10, 10),
                  inPanel(where, panel_->frame())))
      outsidePressStart = where;
    break;
  case PointerEvent::leftMouseDragged:
    if (outsidePressStart && std::hypot(where.x - outsidePressStart->x,
                                        where.y - outsidePressStart->y) > 4)
      outsidePressStart = std::nullopt;
    break;
  case PointerEvent::leftMouseUp:
    if (!outsidePressStart)
      return;
    outsidePressStart = std::nullopt;
    collapseIfClickedOutside(where);
    break;
  case PointerEvent::rightMouseDown:
    collapseIfClickedOutside(where);
    break;
  default:
    break;
  }
}

void PanelPresenter::collapseIfClickedOutside(platform::Point where) {
  if (page_.isRazodOpen && page_.currentCallPhase == "idle" && panel_ &&
      !contains(grown(hitRectInPanel, 10, 10), inPanel(where, panel_->frame())))
    channel_.send(PageCommands::toggleExpand());
}
