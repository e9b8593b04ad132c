#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ControllerUpdateFixture.h"
#include "support/PanelFixture.h"

using nlohmann::json;

// The settings and key parts as the controller wires them: page messages
// reach them, and their effects on the panel and the update schedule.

namespace {

const platform::Rect kLeft{{0, 0}, {1512, 982}};
const platform::Rect kRight{{1512, 0}, {1920, 1080}};
const platform::Rect kRightTarget{{1512 + 710, 580}, {500, 500}};

platform::Screen screenAt(std::uint32_t number, platform::Rect frame) {
  platform::Screen screen;
  screen.displayNumber = number;
  screen.frame = frame;
  return screen;
}

class SettingsRoutesTest : public PanelTest {};

} // namespace

TEST_F(SettingsRoutesTest, ThePagesMessagesReachTheSettingsAndTheKey) {
  start();
  fake.clock.advance(3.1);
  takeCommands();

  post({{"type", "settingsGet"}});
  fake.clock.runUntilIdle(); // the keyring is read once, for the key's hint
  auto sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "settings");
  EXPECT_EQ(sent[0]["data"]["update"], (json{{"phase", "idle"}}));
  EXPECT_EQ(sent[0]["data"]["usageRazod"], "off");

  post({{"type", "settingsSet"}, {"key", "usageRazod"}, {"value", "hover"}});
  post({{"type", "settingsSet"}, {"value", true}}); // no name: no answer
  post({{"type", "elevenToken"}, {"reqId", 7}});
  post({{"type", "elevenKeySave"}, {"key", "with space"}});
  post({{"type", "openLoginItems"}});
  fake.clock.runUntilIdle();

  sent = takeCommands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["data"]["usageRazod"], "hover");
  // The token request waits for the keyring; the malformed key does not.
  EXPECT_EQ(sent[1], (json{{"action", "elevenKey"}, {"state", "invalid"}}));
  EXPECT_EQ(sent[2], (json{{"action", "elevenToken"},
                           {"reqId", ""},
                           {"ok", false},
                           {"error", "nokey"}}));
  EXPECT_EQ(fake.workspace.openedApplications.size(), 1u);
}

TEST_F(SettingsRoutesTest, DisplayMovesOnlyACollapsedPanel) {
  fake.screens.list = {screenAt(1, kLeft), screenAt(2, kRight)};
  fake.screens.mouse = {2000, 500};
  fake.userDefaults.stored["quorin.display"] = std::string("builtin");
  start();
  fake.clock.advance(3.1);
  ASSERT_EQ(panelScreen(), 1u);
  takeCommands();

  // Collapsed: the panel goes to the screen under the pointer at once.
  post({{"type", "settingsSet"}, {"key", "display"}, {"value", "mouse"}});
  fake.clock.runUntilIdle();
  EXPECT_EQ(panelScreen(), 2u);
  EXPECT_EQ(panel().currentFrame, kRightTarget);
  auto sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["action"], "setRazodGeometry");
  EXPECT_EQ(sent[1]["data"]["display"], "mouse");

  // Open: stored, but nothing moves now.
  post({{"type", "hitRect"}, {"isOpen", true}});
  takeCommands();
  post({{"type", "settingsSet"}, {"key", "display"}, {"value", "builtin"}});
  fake.clock.runUntilIdle();
  EXPECT_EQ(panelScreen(), 2u);
  EXPECT_EQ(panel().currentFrame, kRightTarget);
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["display"], "builtin");
}

// The page turning "autoUpdate" off stops the automatic checks; turning it
// on again re-arms them.
TEST(SettingsScheduleTest, AutoUpdateFalseStopsTheSchedule) {
  ControllerUpdateHarness h;
  h.start();
  h.fake.clock.advance(1800);
  ASSERT_EQ(h.updateRequestTimes().size(), 2u); // at 30 s and 1800 s

  h.setAutoUpdate(false);
  EXPECT_FALSE(h.dueCheckTimer());
  h.fake.clock.advance(4 * 3600);
  EXPECT_EQ(h.updateRequestTimes().size(), 2u);

  h.setAutoUpdate(true);
  h.fake.clock.advance(1800);
  EXPECT_EQ(h.updateRequestTimes().size(), 4u);
}

// A bundle the package manager looks after never updates itself: no check
// goes out, automatically or from the page, nothing about updates reaches
// the page, and the settings say where updates come from. A bundle the user
// can replace outside /usr updates itself as before.
TEST(PackageManagedUpdatesTest, OnlyAReplaceableBundleOutsideUsrChecks) {
  struct Case {
    const char *bundle;
    bool replaceable;
    bool packageManaged;
  };
  const Case cases[] = {
      {"/usr/lib/quorin/Quorin.app", true, true},
      {"/opt/quorin/lib/quorin/Quorin.app", false, true},
      {"/usr/local/lib/quorin/Quorin.app", true, false},
      {"/home/u/.local/lib/quorin/Quorin.app", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bundle);
    PanelHarness h;
    h.fake.bundle.path = c.bundle;
    h.fake.bundle.replaceable = c.replaceable;
    h.fake.userDefaults.stored["quorin.autoUpdate"] = true;
    h.fake.wallClock.now = [&h] { return 1.7e9 + h.fake.clock.now(); };
    h.start();
    h.post({{"type", "updateCheck"}});
    h.post({{"type", "updateDownload"}});
    h.post({{"type", "updateInstall"}});
    h.fake.clock.advance(4000);
    std::size_t updateRequests = 0;
    for (const auto &sent : h.fake.http.requests)
      updateRequests +=
          sent.request.url.find("/api/update") != std::string::npos;
    std::size_t updateCommands = 0;
    for (const json &command : h.takeCommands())
      updateCommands += command["action"] == "update";

    h.post({{"type", "settingsGet"}});
    h.fake.clock.runUntilIdle();
    auto sent = h.takeCommands();
    ASSERT_EQ(sent.size(), 1u);
    const json &data = sent[0]["data"];
    if (c.packageManaged) {
      EXPECT_EQ(updateRequests, 0u);
      EXPECT_EQ(updateCommands, 0u);
      EXPECT_EQ(data["autoUpdate"], false);
      EXPECT_EQ(data["updateNote"], "Updates come from your package manager.");
      EXPECT_EQ(data["update"], (json{{"phase", "idle"}}));
    } else {
      // The page's check and the timer's at 1800 s and 3600 s; the one
      // at 30 s finds the page's check too recent.
      EXPECT_EQ(updateRequests, 3u);
      EXPECT_GT(updateCommands, 0u);
      EXPECT_EQ(data["autoUpdate"], true);
      EXPECT_FALSE(data.contains("updateNote"));
    }
  }
}
