#include "bridge/PageCommands.h"
#include "bridge/PageScripts.h"
#include "presentation/PanelPresenter.h"
#include "presentation/RazodDisplay.h"

namespace {

constexpr double kTuckDelay = 0.26;
constexpr double kShowDelay = 0.05;
constexpr double kUntuckDuration = 0.38;

nlohmann::json geometryCommand(const platform::Screen &screen) {
  auto [width, height] = RazodDisplay::geometry(screen);
  return PageCommands::setRazodGeometry(static_cast<long long>(width),
                                        static_cast<long long>(height),
                                        screen.safeAreaTopInset > 0);
}

platform::Point topCentre(const platform::Rect &frame) {
  return {frame.origin.x + frame.size.width / 2,
          frame.origin.y + frame.size.height - 2};
}

} // namespace

void PanelPresenter::followCursorScreenIfNeeded() {
  if (!panel_ || page_.isRazodOpen || page_.currentCallPhase != "idle")
    return;
  auto screen =
      RazodDisplay::preferred(services_.screens, services_.userDefaults);
  if (!screen || isMovingBetweenScreens)
    return;
  std::uint32_t number = RazodDisplay::id(*screen);
  if (number == razodScreenID)
    return;

  std::uint32_t old = razodScreenID;
  razodScreenID = number;
  bool newHW = screen->safeAreaTopInset > 0;
  if (old == 0) {
    // First placement: at once, without animation.
    razodScreenHasHW = newHW;
    platform::Rect rest = restFrame(*screen);
    panel_->setFrame(rest);
    restsAt(*screen, rest);
    channel_.send(geometryCommand(*screen));
    return;
  }
  isMovingBetweenScreens = true;
  bool wasHW = razodScreenHasHW;
  razodScreenHasHW = newHW;
  moveToScreen(*screen, wasHW, newHW);
}

// Leaves the old screen (tucking into its notch, or sliding up), then
// arrives on the new one (dropping out of its notch, or sliding down). When
// the move is over, a screen change that happened meanwhile is followed.
void PanelPresenter::moveToScreen(const platform::Screen &screen, bool wasHW,
                                  bool newHW) {
  std::shared_ptr<platform::Panel> moving = panel_;
  platform::MainQueue &queue = services_.mainQueue;
  platform::Rect target = restFrame(screen);
  restsAt(screen, target);
  nlohmann::json geometry = geometryCommand(screen);
  // Each step does nothing once the controller has gone or the move has
  // been called off by a direct placement.
  auto current = [weak = weak_from_this(), move = ++moveNumber_] {
    auto self = weak.lock();
    return self && self->moveNumber_ == move ? self : nullptr;
  };

  auto finish = [current] {
    if (auto self = current()) {
      self->isMovingBetweenScreens = false;
      self->followCursorScreenIfNeeded();
    }
  };
  auto arrive = [current, moving, &queue, target, geometry, newHW, finish] {
    auto self = current();
    if (!self || !moving)
      return;
    self->channel_.send(geometry);
    if (newHW) {
      moving->setFrame(target);
      self->setPouchTucked(true, false);
      queue.after(kShowDelay, [current, moving, &queue, finish] {
        auto self = current();
        if (!self)
          return;
        moving->setAlpha(1);
        self->setPouchTucked(false, true);
        queue.after(kUntuckDuration, finish);
      });
    } else {
      self->setPouchTucked(false, false);
      RazodDisplay::slide(*moving, queue, target, true, finish);
    }
  };

  if (wasHW) {
    setPouchTucked(true, true);
    queue.after(kTuckDelay, [current, moving, arrive] {
      if (!current())
        return;
      moving->setAlpha(0);
      arrive();
    });
  } else {
    RazodDisplay::slide(*moving, queue, moving->frame(), false, arrive);
  }
}

// A direct placement wins over a move under way: the move's remaining steps
// would otherwise carry the panel on to where it was heading, perhaps a
// screen that has just gone, while the logic names another one.
void PanelPresenter::stopMoveBetweenScreens() {
  if (!isMovingBetweenScreens || !panel_)
    return;
  ++moveNumber_;
  isMovingBetweenScreens = false;
  if (panel_->animation)
    panel_->animation->invalidate();
  panel_->setAlpha(1);
  setPouchTucked(false, false);
}

void PanelPresenter::screenParametersChanged() {
  // One change of the screens arrives as several notifications in a row:
  // re-place the panel once for all of them.
  if (repositionQueued_)
    return;
  repositionQueued_ = true;
  services_.mainQueue.async([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->repositionQueued_ = false;
      self->repositionRazodPanel();
    }
  });
}

void PanelPresenter::repositionRazodPanel() {
  stopMoveBetweenScreens();
  razodScreenID = 0;
  followCursorScreenIfNeeded();
  if (razodScreenID != 0 || !panel_)
    return;
  auto screen = screenHoldingPanel(true);
  if (!screen)
    return;
  platform::Rect rest = restFrame(*screen);
  panel_->setFrame(rest);
  restsAt(*screen, rest);
  razodScreenID = RazodDisplay::id(*screen);
  sendCurrentScreenGeometry();
}

void PanelPresenter::sendCurrentScreenGeometry() {
  if (!panel_)
    return;
  auto screen = screenHoldingPanel(false);
  if (!screen)
    return;
  razodScreenHasHW = screen->safeAreaTopInset > 0;
  channel_.send(geometryCommand(*screen));
}

std::optional<platform::Screen>
PanelPresenter::screenHoldingPanel(bool thenUnderPointer) {
  auto screen =
      RazodDisplay::screen(services_.screens, topCentre(panel_->frame()));
  if (!screen && thenUnderPointer)
    screen = RazodDisplay::underMouse(services_.screens);
  if (!screen)
    screen = RazodDisplay::primary(services_.screens);
  return screen;
}

void PanelPresenter::setPouchTucked(bool tucked, bool animated) {
  channel_.evaluate(PageScripts::pouchTucked(tucked, animated));
}
