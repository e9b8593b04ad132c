#include <gtest/gtest.h>

#include "shell/AppDelegate.h"
#include "support/FakePlatform.h"

TEST(ControllerStateTest, FieldsStartAtTheirInitialValues) {
  FakePlatform fake;
  auto app = AppDelegate::create(fake.platform);

  EXPECT_FALSE(app->panel);
  EXPECT_FALSE(app->webView);
  EXPECT_TRUE(fake.statusBar.items.empty());
  EXPECT_FALSE(app->server->serverProcess);
  EXPECT_FALSE(app->server->launchAuthToken);
  EXPECT_EQ(PanelPresenter::panelWidth, 500.0);
  EXPECT_EQ(PanelPresenter::panelHeight, 500.0);
  EXPECT_EQ(app->presenter->hitRectInPanel,
            (platform::Rect{{144, 0}, {212, 56}}));
  EXPECT_FALSE(app->page.isRazodOpen);
  EXPECT_FALSE(app->page.isTypingInRazod);
  EXPECT_EQ(app->page.currentBotName, "Chief");
  EXPECT_EQ(app->page.currentCallPhase, "idle");
  EXPECT_TRUE(app->page.rosterBots.empty());
  EXPECT_EQ(app->page.selectedBotId, "");
  EXPECT_FALSE(app->presenter->globalMouseMonitor);
  EXPECT_FALSE(app->presenter->globalClickMonitor);
  EXPECT_FALSE(app->presenter->outsidePressStart);
  EXPECT_FALSE(app->presenter->localMouseMonitor);
  EXPECT_TRUE(fake.hotKeys.registrations.empty());
  EXPECT_EQ(app->presenter->razodScreenID, 0u);
  EXPECT_FALSE(app->presenter->isMovingBetweenScreens);
  EXPECT_FALSE(app->presenter->isHoveringRazod);
  EXPECT_FALSE(app->presenter->textCursorWanted);
  EXPECT_EQ(app->presenter->wantedCursor, platform::CursorKind::IBeam);
  EXPECT_FALSE(app->presenter->cursorTimer);
  EXPECT_FALSE(app->presenter->razodScreenHasHW);
  EXPECT_FALSE(app->updateSchedule.updateTimer);

  // Creating the controller starts nothing by itself.
  EXPECT_EQ(fake.clock.pendingTasks(), 0u);
  EXPECT_TRUE(fake.processes.launches.empty());
}
