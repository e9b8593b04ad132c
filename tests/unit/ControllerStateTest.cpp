#include <gtest/gtest.h>

#include "shell/AppDelegate.h"
#include "support/FakePlatform.h"

TEST(ControllerStateTest, FieldsStartAtTheirInitialValues) {
  FakePlatform fake;
  auto app = AppDelegate::create(fake.platform);

  EXPECT_FALSE(app->panel);
  EXPECT_FALSE(app->webView);
  EXPECT_FALSE(app->statusItem);
  EXPECT_FALSE(app->serverProcess);
  EXPECT_FALSE(app->launchAuthToken);
  EXPECT_EQ(AppDelegate::panelWidth, 500.0);
  EXPECT_EQ(AppDelegate::panelHeight, 500.0);
  EXPECT_EQ(app->hitRectInPanel, (platform::Rect{{144, 0}, {212, 56}}));
  EXPECT_FALSE(app->isRazodOpen);
  EXPECT_FALSE(app->isTypingInRazod);
  EXPECT_EQ(app->currentBotName, "Chief");
  EXPECT_EQ(app->currentCallPhase, "idle");
  EXPECT_TRUE(app->rosterBots.empty());
  EXPECT_EQ(app->selectedBotId, "");
  EXPECT_FALSE(app->globalMouseMonitor);
  EXPECT_FALSE(app->globalClickMonitor);
  EXPECT_FALSE(app->outsidePressStart);
  EXPECT_FALSE(app->localMouseMonitor);
  for (const HotKeyRef *ref :
       {&app->toggleHotKeyRef, &app->voiceHotKeyRef, &app->leftArrowHotKeyRef,
        &app->rightArrowHotKeyRef, &app->escapeHotKeyRef, &app->pasteHotKeyRef,
        &app->jumpHotKeyRef})
    EXPECT_FALSE(*ref);
  EXPECT_EQ(app->razodScreenID, 0u);
  EXPECT_FALSE(app->isMovingBetweenScreens);
  EXPECT_FALSE(app->isHoveringRazod);
  EXPECT_FALSE(app->textCursorWanted);
  EXPECT_EQ(app->wantedCursor, platform::CursorKind::IBeam);
  EXPECT_FALSE(app->cursorTimer);
  EXPECT_FALSE(app->razodScreenHasHW);
  EXPECT_FALSE(app->updateTimer);

  // Creating the controller starts nothing by itself.
  EXPECT_EQ(fake.clock.pendingTasks(), 0u);
  EXPECT_TRUE(fake.processes.launches.empty());
}
