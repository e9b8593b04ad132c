#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/PageChannel.h"
#include "bridge/PageState.h"
#include "platform/CursorKind.h"
#include "platform/Cursors.h"
#include "platform/EventMonitors.h"
#include "platform/Geometry.h"
#include "platform/MainQueue.h"
#include "platform/Panel.h"
#include "platform/Screen.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

// Where the panel hangs and how it meets the pointer: it follows the pointer
// from screen to screen while collapsed, lets clicks through outside the
// page's interactive area, collapses the open panel on a click outside, and
// keeps the cursor the page asks for. Main thread only.
class PanelPresenter : public std::enable_shared_from_this<PanelPresenter> {
public:
  static constexpr double panelWidth = 500.0;
  static constexpr double panelHeight = 500.0;
  // The pouch's area until the page reports its own.
  static constexpr platform::Rect defaultHitRect{{144, 0}, {212, 56}};

  struct Services {
    platform::MainQueue &mainQueue;
    platform::Screens &screens;
    platform::UserDefaults &userDefaults;
    platform::EventMonitors &eventMonitors;
    platform::Cursors &cursors;
  };

  static std::shared_ptr<PanelPresenter>
  create(Services services, const PageState &page, const PageChannel &channel);

  // The panel to present, placed on `screen`.
  void attach(std::shared_ptr<platform::Panel> panel,
              const platform::Screen &screen);

  // --- pointer tracking ---
  void setupEventMonitors();
  // Every pointer movement, and clicks in other applications.
  void handlePointerEvent();
  void handleClickEvent(platform::PointerEvent event);

  // Where the panel rests on `screen` with the "quorin.placement" setting.
  platform::Rect restFrame(const platform::Screen &screen);

  // --- screen following ---
  void followCursorScreenIfNeeded();
  void repositionRazodPanel();
  // The screens changed: re-places the panel once per turn of the main
  // loop, however many notifications the change brought.
  void screenParametersChanged();
  void sendCurrentScreenGeometry();
  void setPouchTucked(bool tucked, bool animated);

  // --- cursor ---
  void installRazodSwizzle();
  void setTextCursor(bool wanted);
  // The page's "cursor" message: "text" and "pointer" want that cursor over
  // the page, anything else lets the cursor go.
  void applyCursorKind(const std::optional<std::string> &kind);

  // The page's interactive area; the panel shows only around it where it
  // cannot be transparent.
  void setHitRect(const platform::Rect &rect);

  // --- state ---
  platform::Rect hitRectInPanel = defaultHitRect;
  bool isHoveringRazod = false;
  std::optional<platform::Point> outsidePressStart;
  std::shared_ptr<platform::EventMonitor> globalMouseMonitor;
  std::shared_ptr<platform::EventMonitor> globalClickMonitor;
  std::shared_ptr<platform::EventMonitor> localMouseMonitor;
  std::uint32_t razodScreenID = 0;
  bool isMovingBetweenScreens = false;
  bool razodScreenHasHW = false;
  bool textCursorWanted = false;
  platform::CursorKind wantedCursor = platform::CursorKind::IBeam;
  std::shared_ptr<platform::Timer> cursorTimer;

private:
  PanelPresenter(Services services, const PageState &page,
                 const PageChannel &channel)
      : services_(services), page_(page), channel_(channel) {}

  void moveToScreen(const platform::Screen &screen, bool wasHW, bool newHW);
  void stopMoveBetweenScreens();
  void collapseIfClickedOutside(platform::Point where);
  // The screen under the panel's top centre, else (when asked) the one under
  // the pointer, else the primary screen.
  std::optional<platform::Screen> screenHoldingPanel(bool thenUnderPointer);
  // The panel rests (or is on its way to rest) at `frame` on `screen`.
  void restsAt(const platform::Screen &screen, const platform::Rect &frame);
  // Tells the platform which moves of the pointer matter here.
  void updateMotionInterest();

  Services services_;
  const PageState &page_;
  const PageChannel &channel_;
  std::shared_ptr<platform::Panel> panel_;
  // Numbers the moves between screens, so that a called-off one stops.
  std::uint64_t moveNumber_ = 0;
  bool repositionQueued_ = false;
  // Whether the page has heard that the pointer is outside the hover region
  // since it last (re)loaded, opened or closed.
  bool pageKnowsPointerAway_ = false;
  std::optional<platform::Rect> restScreen_;
  platform::Rect restFrame_;
};
