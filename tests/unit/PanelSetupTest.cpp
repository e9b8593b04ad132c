/*
 * Drives the whole app through the PanelTest fixture and checks how the panel and its web view are
 * set up. This covers the token-bearing user script, the page URL, deferred showing until the
 * server is verified, repeated geometry reports, running without a screen, and the navigation and
 * media-capture gates.
 */
#include <gtest/gtest.h>

#include "bridge/PageScripts.h"
#include "support/PanelFixture.h"

TEST_F(PanelTest, BuildsThePanelOnTheScreenAndLoadsThePageWithTheToken) {
  start();
  ASSERT_EQ(fake.panels.panels.size(), 1u);
  EXPECT_EQ(panel().currentFrame, (platform::Rect{{506, 482}, {500, 500}}));
  EXPECT_EQ(panel().calls, std::vector<std::string>{"orderFront"});
  EXPECT_EQ(panelScreen(), 69733248u);
  const auto &config = web().configuration;
  EXPECT_EQ(config.messageHandlerName, "razodHost");
  EXPECT_FALSE(config.mediaPlaybackRequiresUserAction);
  ASSERT_TRUE(config.userScript);
  // The injected script must carry the same token that was placed in the launched server process's
  // environment.
  EXPECT_EQ(*config.userScript,
            "window.__ZARVO_RAZOD_AUTH_TOKEN='" +
                fake.processes.launches.at(0).environment.at(
                    "ZARVO_RAZOD_AUTH_TOKEN") +
                "';");
  EXPECT_EQ(web().loads, (std::vector<std::pair<std::string, double>>{
                             {"http://127.0.0.1:4789/?native=1", 60}}));
  EXPECT_TRUE(panel().pasteAttachments);
  // A paste hook is installed, and with an empty fake pasteboard it reports that nothing was
  // taken.
  EXPECT_FALSE(panel().pasteAttachments()) << "nothing to paste yet";

  // The controller works on this panel and talks to this web view, and the
  // voice's audio reaches the same page.
  panel().calls.clear();
  post({{"type", "focusInput"}});
  EXPECT_EQ(panel().calls, (std::vector<std::string>{"acceptMouse", "makeKey",
                                                     "focusWebView"}));
  EXPECT_EQ(takeCommands(),
            (std::vector<nlohmann::json>{{{"action", "focusInput"}}}));
  post({{"type", "audioStart"}});
  fake.clock.runUntilIdle();
  post({{"type", "audioPlay"}, {"base64", "AMA="}}); // one sample at -0.5
  fake.clock.runUntilIdle();
  // The energy reported is the sample's magnitude, 0.5 for the −0.5 sample.
  EXPECT_EQ(takeScripts(PageScripts::speakerEnergy(0.5f)).size(), 1u);
}

TEST_F(PanelTest, PreparesThePanelWhileTheServerStartsAndShowsItOnceVerified) {
  // The panel and web view are built as soon as the server is spawned, but neither is shown nor
  // loaded yet.
  launchAndSpawn();
  EXPECT_EQ(fake.panels.preparations, 1);
  ASSERT_EQ(fake.panels.panels.size(), 1u);
  ASSERT_EQ(fake.panels.webViews.size(), 1u);
  EXPECT_TRUE(panel().calls.empty()) << "nothing shown before verification";
  EXPECT_TRUE(web().loads.empty()) << "nothing loaded before verification";
  EXPECT_TRUE(web().configuration.userScript);

  // Fake time advances in 1 ms steps until the first debug log line appears, giving up after 30
  // seconds.
  while (fake.log.debugLines.empty() && fake.clock.now() < 30)
    fake.clock.advance(0.001);
  EXPECT_EQ(fake.panels.panels.size(), 1u);
  EXPECT_EQ(fake.panels.webViews.size(), 1u);
  EXPECT_EQ(panel().calls, std::vector<std::string>{"orderFront"});
  EXPECT_EQ(web().loads.size(), 1u);
  EXPECT_EQ(fake.panels.preparations, 1);
}

// Four seconds of fake time are stepped 10 ms at a time. Geometry must go out exactly three times,
// at about 0.7, 1.6 and 3.0 s after readiness, within one step.
TEST_F(PanelTest, ReportsTheNotchGeometryThreeTimes) {
  start();
  std::vector<double> sentAt;
  for (int i = 0; i < 400; ++i) {
    fake.clock.advance(0.01);
    for (const auto &command : takeCommands()) {
      EXPECT_EQ(command, (nlohmann::json{{"action", "setRazodGeometry"},
                                         {"razodWidth", 185},
                                         {"razodHeight", 32},
                                         {"hasHardwareRazod", false}}));
      sentAt.push_back(fake.clock.now() - readyAt);
    }
  }
  ASSERT_EQ(sentAt.size(), 3u);
  const double expected[] = {0.7, 1.6, 3.0};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(sentAt[i], expected[i], 0.0101);
}

TEST_F(PanelTest, NoScreenMeansNoPanelButTheRestStillRuns) {
  fake.screens.list.clear();
  start();
  EXPECT_TRUE(fake.panels.panels.empty());
  EXPECT_TRUE(fake.panels.webViews.empty());
  EXPECT_EQ(fake.statusBar.items.size(), 1u);
  fake.clock.advance(5); // geometry reports have nothing to report on
}

// Only URLs with the same scheme, host and port as the page, or about:blank, are allowed, and
// never in a new window. A request with no URL is refused.
TEST_F(PanelTest, OnlyTheOwnOriginAndAboutBlankMayBeShown) {
  start();
  auto &allow = web().delegate.allowNavigation;
  struct Case {
    std::optional<std::string> url;
    bool newWindow;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4789/?native=1", false, true},
      {"http://127.0.0.1:4789/chat/1?x=2#y", false, true},
      {"about:blank", false, true},
      {"http://127.0.0.1:4789/", true, false},
      {"http://localhost:4789/", false, false},
      {"https://127.0.0.1:4789/", false, false},
      {"http://127.0.0.1/", false, false},
      {"https://example.com/", false, false},
      {std::nullopt, false, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(allow({c.url, true, c.newWindow}), c.allowed)
        << c.url.value_or("(none)") << (c.newWindow ? " in a new window" : "");
}

// Capture is allowed only for the microphone alone, from the main frame and from the page's own
// origin. about:blank and another host are refused.
TEST_F(PanelTest, OnlyTheOwnMainFrameMayUseTheMicrophone) {
  start();
  auto &allow = web().delegate.allowMediaCapture;
  using platform::MediaCaptureKind;
  const std::string own = "http://127.0.0.1:4789/?native=1";
  EXPECT_TRUE(allow({MediaCaptureKind::microphone, true, own}));
  EXPECT_FALSE(allow({MediaCaptureKind::microphone, false, own}));
  EXPECT_FALSE(allow({MediaCaptureKind::camera, true, own}));
  EXPECT_FALSE(allow({MediaCaptureKind::cameraAndMicrophone, true, own}));
  EXPECT_FALSE(
      allow({MediaCaptureKind::microphone, true, "http://localhost:4789/"}));
  EXPECT_FALSE(allow({MediaCaptureKind::microphone, true, "about:blank"}));
}
