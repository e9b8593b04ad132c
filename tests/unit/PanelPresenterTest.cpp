/*
 * Builds a PanelPresenter on its own with fake platform services and attaches a fake panel to a
 * screen. It checks that the screen's number, whether the screen has a top safe-area inset, the
 * panel's visible area and the event-monitor region all come from that screen.
 */
#include <memory>

#include <gtest/gtest.h>

#include "shell/PartServices.h"
#include "support/FakePlatform.h"

// The presenter alone, built as the controller builds it, handed a panel.
TEST(PanelPresenterTest, APanelTakesItsScreensNumberAndNotch) {
  // Both a screen without an inset and one with an inset are tried. The hardware flag must follow
  // inset > 0, while the visible area stays the same.
  for (double inset : {0.0, 37.5}) {
    SCOPED_TRACE(inset);
    FakePlatform fake;
    PageState page;
    PageChannel channel;
    auto presenter = PanelPresenter::create(
        panelPresenterServices(fake.platform), page, channel);
    platform::Screen screen;
    screen.displayNumber = 69733248;
    screen.frame = {{0, 0}, {1512, 982}};
    screen.safeAreaTopInset = inset;
    auto panel = std::make_shared<FakePanel>();
    panel->currentFrame = presenter->restFrame(screen);
    presenter->attach(panel, screen);

    EXPECT_EQ(presenter->razodScreenID, 69733248u);
    EXPECT_EQ(presenter->razodScreenHasHW, inset > 0);
    EXPECT_EQ(panel->visibleArea, (platform::Rect{{134, -10}, {232, 76}}));
    ASSERT_TRUE(fake.eventMonitors.interest);
    EXPECT_EQ(fake.eventMonitors.interest->within, screen.frame);
  }
}
