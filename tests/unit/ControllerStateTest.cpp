#include <gtest/gtest.h>

#include "shell/AppDelegate.h"
#include "shell/PartServices.h"
#include "support/FakePlatform.h"
#include "support/LocalServerServices.h"
#include "support/PanelFixture.h"

TEST(ControllerStateTest, FieldsStartAtTheirInitialValues) {
  FakePlatform fake;
  auto app = AppDelegate::create(fake.platform);

  // Creating the controller builds no window, item, key, pointer monitor or
  // timer, touches no cursor and starts nothing by itself.
  EXPECT_TRUE(fake.panels.panels.empty());
  EXPECT_TRUE(fake.panels.webViews.empty());
  EXPECT_TRUE(fake.statusBar.items.empty());
  EXPECT_TRUE(fake.hotKeys.registrations.empty());
  EXPECT_TRUE(fake.mainQueue.timers.empty());
  EXPECT_EQ(fake.clock.pendingTasks(), 0u);
  EXPECT_TRUE(fake.processes.launches.empty());
  EXPECT_TRUE(fake.eventMonitors.monitors.empty());
  EXPECT_FALSE(fake.eventMonitors.interest);
  EXPECT_EQ(fake.cursors.installs, 0);

  // Where the panel hangs and how it meets the pointer, before any panel:
  // the presenter as the controller builds it.
  PageState page;
  PageChannel channel;
  auto presenter = PanelPresenter::create(panelPresenterServices(fake.platform),
                                          page, channel);
  EXPECT_EQ(PanelPresenter::panelWidth, 500.0);
  EXPECT_EQ(PanelPresenter::panelHeight, 500.0);
  EXPECT_EQ(presenter->hitRectInPanel, (platform::Rect{{144, 0}, {212, 56}}));
  EXPECT_FALSE(presenter->globalMouseMonitor);
  EXPECT_FALSE(presenter->globalClickMonitor);
  EXPECT_FALSE(presenter->outsidePressStart);
  EXPECT_FALSE(presenter->localMouseMonitor);
  EXPECT_EQ(presenter->razodScreenID, 0u);
  EXPECT_FALSE(presenter->isMovingBetweenScreens);
  EXPECT_FALSE(presenter->isHoveringRazod);
  EXPECT_FALSE(presenter->textCursorWanted);
  EXPECT_EQ(presenter->wantedCursor, platform::CursorKind::IBeam);
  EXPECT_FALSE(presenter->cursorTimer);
  EXPECT_FALSE(presenter->razodScreenHasHW);

  // What the page has reported before it reported anything.
  EXPECT_FALSE(page.isRazodOpen);
  EXPECT_FALSE(page.isTypingInRazod);
  EXPECT_EQ(page.currentBotName, "Chief");
  EXPECT_EQ(page.currentCallPhase, "idle");
  EXPECT_TRUE(page.rosterBots.empty());
  EXPECT_EQ(page.selectedBotId, "");
  EXPECT_FALSE(UpdateSchedule().updateTimer);
  auto server = makeLocalServer(fake.platform);
  EXPECT_FALSE(server->serverProcess);
  EXPECT_FALSE(server->launchAuthToken);
}

// Until the page reports, the desktop shows that initial state: a collapsed
// panel with no navigation keys, and Chief, idle, without a roster.
TEST_F(PanelTest, BeforeThePageReportsTheDesktopShowsTheInitialState) {
  start();
  EXPECT_EQ(fake.hotKeys.activeIdentifiers(),
            (std::vector<std::uint32_t>{GlobalHotKeys::toggle,
                                        GlobalHotKeys::voice}));
  EXPECT_EQ(statusItem().titles.back(), "\u2726 Chief");
  EXPECT_TRUE(
      statusItem().find({"Start Voice Call with Chief (Ctrl+Shift+G)"}));
  EXPECT_FALSE(statusItem().find({"Bots"}));
  EXPECT_TRUE(menuBots().empty());
}
