/*
 * Tests the settings object on its own, through SettingsHarness, with no controller around it. The
 * tests cover what a settings answer reports from stored defaults and platform facts, how each
 * value from the page is normalised before it is stored, and which changes call back into the
 * controller. They also check how a change that cannot be stored or applied comes back with a
 * note, how the key hint is read from the keyring once and cached, and what opening the login-item
 * settings tries. Each test calls settings methods directly, then reads the recorded commands with
 * takeCommands or onlySettings, which first run everything due on the fake clock.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SettingsFixture.h"

using nlohmann::json;

namespace {

// The harness is a protected base, so each test reaches fake, settings and the counters by their
// bare names.
class SettingsTest : public ::testing::Test, protected SettingsHarness {};

// Two of these differ only in the top safe-area inset, which is what the hasBuiltin expectation
// below rests on.
platform::Screen screenWithInset(double inset) {
  platform::Screen screen;
  screen.displayNumber = 1;
  screen.frame = {{0, 0}, {1512, 982}};
  screen.safeAreaTopInset = inset;
  return screen;
}

} // namespace

TEST_F(SettingsTest, AFreshInstallationReportsTheRegisteredDefaults) {
  settings->sendSettings(std::nullopt);
  // Nothing is stored and no bundle info or screens are set, so every field falls back: "-" for a
  // missing version or build, 0 screens, and an empty key hint because the keyring holds nothing.
  EXPECT_EQ(onlySettings(), (json{{"voiceProvider", "grok"},
                                  {"elevenKey", ""},
                                  {"sounds", true},
                                  {"replyPeek", true},
                                  {"display", "mouse"},
                                  {"placement", "edge"},
                                  {"defaultBot", ""},
                                  {"autoUpdate", true},
                                  {"usageRazod", "off"},
                                  {"launchAtLogin", false},
                                  {"launchNeedsApproval", false},
                                  {"version", "-"},
                                  {"build", "-"},
                                  {"hasBuiltin", false},
                                  {"screens", 0},
                                  {"edition", "release"},
                                  {"update", {{"phase", "idle"}}},
                                  {"lastCheck", 0.0}}));
  // Registering wrote nothing.
  EXPECT_TRUE(fake.userDefaults.stored.empty());
}

TEST_F(SettingsTest, ReportsWhatIsStoredAndTheFactsBesideIt) {
  // The first answer starts the one keyring read; takeCommands lets it finish, so the hint is
  // cached before the answer under test.
  storeKey("sk_live_1234abcd");
  settings->sendSettings(std::nullopt); // the key's hint is read and cached
  takeCommands();
  fake.bundle.info = {{"CFBundleShortVersionString", "2.1.0"},
                      {"CFBundleVersion", "210"}};
  fake.screens.list = {screenWithInset(0), screenWithInset(32)};
  fake.loginItem.current = platform::LoginItemStatus::requiresApproval;
  // The update state is taken through the harness callback at answer time, so whatever it holds
  // when sendSettings runs is reported as it is.
  updateState = {{"phase", "available"}, {"version", "2.2.0"}};
  // Values another program wrote.
  fake.userDefaults.stored = {
      {"quorin.voiceProvider", std::string("ElevenLabs")},
      {"quorin.display", std::string("left")},
      {"quorin.sounds", false},
      {"quorin.lastUpdateCheck", 1'700'000'123.5},
  };

  // A given note travels in the answer; std::nullopt leaves the field out altogether, as the
  // second answer shows.
  settings->sendSettings("hello");
  json data = onlySettings();
  // The stored "ElevenLabs" does not match "elevenlabs" exactly, so reading falls back to "grok",
  // while "left" for display is passed through as stored.
  EXPECT_EQ(data["voiceProvider"], "grok");
  EXPECT_EQ(data["display"], "left");
  EXPECT_EQ(data["sounds"], false);
  // Four bullets and the last four characters of the key make up the hint: "sk_live_1234abcd"
  // shows as "abcd".
  EXPECT_EQ(data["elevenKey"], "\u2022\u2022\u2022\u2022abcd");
  EXPECT_EQ(data["version"], "2.1.0");
  EXPECT_EQ(data["build"], "210");
  EXPECT_EQ(data["screens"], 2);
  EXPECT_EQ(data["hasBuiltin"], true);
  // A login item that still requires approval counts as on, with launchNeedsApproval set beside
  // it.
  EXPECT_EQ(data["launchAtLogin"], true);
  EXPECT_EQ(data["launchNeedsApproval"], true);
  EXPECT_EQ(data["update"], updateState);
  EXPECT_EQ(data["lastCheck"], 1'700'000'123.5);
  EXPECT_EQ(data["note"], "hello");
  // The whole answer is searched, so no part of the stored key other than the hint's last four
  // characters may appear anywhere in it.
  EXPECT_EQ(data.dump().find("sk_live"), std::string::npos);

  fake.userDefaults.stored["quorin.voiceProvider"] = std::string("elevenlabs");
  settings->sendSettings(std::nullopt);
  data = onlySettings();
  EXPECT_EQ(data["voiceProvider"], "elevenlabs");
  EXPECT_FALSE(data.contains("note"));
}

// While the keyring is prompting, the read neither finishes nor times out, so answers cannot wait
// for it.
TEST_F(SettingsTest, AnswersAtOnceAndShowsTheHintWhenTheKeyringAnswers) {
  storeKey("  abcdef \n");
  fake.keychain.prompting = true; // an unlock prompt the user leaves up
  settings->sendSettings(std::nullopt);
  settings->sendSettings(std::nullopt);
  // Both answered at once, without the hint; one read is under way.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["data"]["elevenKey"], "");
  EXPECT_EQ(commands[1], commands[0]);
  commands.clear();
  // Ten minutes pass with the prompt still up and nothing more is sent: there is no timeout that
  // answers without the hint.
  fake.clock.advance(600);
  EXPECT_TRUE(takeCommands().empty());

  // The user unlocks: the read answers and the page gets the hint.
  fake.keychain.endPrompt(true);
  // A single answer follows the unlock, although two answers were given earlier, and the one
  // "copy" call shows that both requests shared a single read. The key "  abcdef \n" is trimmed to
  // "abcdef", so the hint ends "cdef".
  EXPECT_EQ(onlySettings()["elevenKey"], "\u2022\u2022\u2022\u2022cdef");
  EXPECT_EQ(fake.keychain.calls, std::vector<std::string>{"copy"});
}

TEST_F(SettingsTest, ReadsTheKeyringOnceForTheHint) {
  storeKey("  abcdef \n");
  settings->sendSettings(std::nullopt);
  auto sent = takeCommands();
  // The first answer goes out before the read and the second when it completes, so one
  // sendSettings can produce two commands.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["data"]["elevenKey"], "");
  EXPECT_EQ(sent[1]["data"]["elevenKey"], "\u2022\u2022\u2022\u2022cdef");

  // With the key gone from the keyring, the cached hint is still reported and no second read is
  // made.
  fake.keychain.items.clear();
  settings->sendSettings(std::nullopt);
  EXPECT_EQ(onlySettings()["elevenKey"], "\u2022\u2022\u2022\u2022cdef");
  EXPECT_EQ(fake.keychain.calls, std::vector<std::string>{"copy"});
}

// Each case uses a fresh harness, so exactly one stored entry is expected. A std::nullopt value
// stands for a message with no value at all, while json() is an explicit null.
TEST(SettingsNormalisationTest, StoresEachValueNormalised) {
  struct Case {
    std::string key;
    std::optional<json> value;
    std::string storedUnder;
    platform::DefaultsValue stored;
  };
  // The rules these cases show: booleans store true only for JSON true, and the strings "true" or
  // "yes", the number 1, null and absence all store false. Enumerated names must match exactly,
  // case included, or the default is stored: "builtin" else "mouse", "elevenlabs" else "grok",
  // "hover" or "always" else "off", "belowBar" else "edge". defaultBot keeps any string untouched,
  // spaces too, and stores an empty string for anything else.
  const std::vector<Case> cases = {
      {"sounds", true, "quorin.sounds", true},
      {"sounds", false, "quorin.sounds", false},
      {"sounds", "true", "quorin.sounds", false},
      {"sounds", 1, "quorin.sounds", false},
      {"sounds", std::nullopt, "quorin.sounds", false},
      {"replyPeek", true, "quorin.replyPeek", true},
      {"replyPeek", json(), "quorin.replyPeek", false},
      {"autoUpdate", true, "quorin.autoUpdate", true},
      {"autoUpdate", "yes", "quorin.autoUpdate", false},
      {"display", "builtin", "quorin.display", std::string("builtin")},
      {"display", "Builtin", "quorin.display", std::string("mouse")},
      {"display", "left", "quorin.display", std::string("mouse")},
      {"display", 2, "quorin.display", std::string("mouse")},
      {"display", std::nullopt, "quorin.display", std::string("mouse")},
      {"defaultBot", "bot-7", "quorin.defaultBot", std::string("bot-7")},
      {"defaultBot", " Bot 7 ", "quorin.defaultBot", std::string(" Bot 7 ")},
      {"defaultBot", 7, "quorin.defaultBot", std::string()},
      {"defaultBot", std::nullopt, "quorin.defaultBot", std::string()},
      {"voiceProvider", "elevenlabs", "quorin.voiceProvider",
       std::string("elevenlabs")},
      {"voiceProvider", "ElevenLabs", "quorin.voiceProvider",
       std::string("grok")},
      {"voiceProvider", "grok", "quorin.voiceProvider", std::string("grok")},
      {"voiceProvider", std::nullopt, "quorin.voiceProvider",
       std::string("grok")},
      {"usageRazod", "hover", "quorin.usageRazod", std::string("hover")},
      {"usageRazod", "always", "quorin.usageRazod", std::string("always")},
      {"usageRazod", "Hover", "quorin.usageRazod", std::string("off")},
      {"usageRazod", "never", "quorin.usageRazod", std::string("off")},
      {"usageRazod", true, "quorin.usageRazod", std::string("off")},
      {"usageRazod", std::nullopt, "quorin.usageRazod", std::string("off")},
      {"placement", "belowBar", "quorin.placement", std::string("belowBar")},
      {"placement", "edge", "quorin.placement", std::string("edge")},
      {"placement", "belowbar", "quorin.placement", std::string("edge")},
      {"placement", true, "quorin.placement", std::string("edge")},
      {"placement", std::nullopt, "quorin.placement", std::string("edge")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key + " = " + (c.value ? c.value->dump() : "(absent)"));
    SettingsHarness h;
    h.settings->applySetting(c.key, c.value);
    ASSERT_EQ(h.fake.userDefaults.stored.size(), 1u);
    EXPECT_EQ(h.fake.userDefaults.stored.at(c.storedUnder), c.stored);
    // The answer shows the value as stored.
    json data = h.onlySettings();
    // The stored value is a variant, so std::visit converts whichever alternative it holds to JSON
    // before comparing it with the answer.
    std::visit([&](const auto &v) { EXPECT_EQ(data[c.key], json(v)); },
               c.stored);
    // A successful store never adds a note.
    EXPECT_FALSE(data.contains("note"));
  }
}

TEST_F(SettingsTest, AnUnknownNameChangesNothingAndAnswersNothing) {
  // Names are matched exactly against the page's names: the empty name, a different case, the
  // stored key form and the answer's own "note" field are all refused. A refused name sends no
  // answer.
  for (const char *name : {"", "volume", "Sounds", "quorin.sounds", "note"}) {
    settings->applySetting(name, json(true));
    EXPECT_TRUE(takeCommands().empty()) << name;
  }
  EXPECT_TRUE(fake.userDefaults.stored.empty());
  EXPECT_EQ(displayChanges + autoUpdateChanges + placementChanges, 0);
}

// Each of these three settings fires its own callback once, and "sounds" fires none.
TEST_F(SettingsTest, DisplayAutoUpdateAndPlacementTellTheController) {
  settings->applySetting("display", json("builtin"));
  EXPECT_EQ(displayChanges, 1);
  settings->applySetting("autoUpdate", json(false));
  EXPECT_EQ(autoUpdateChanges, 1);
  settings->applySetting("placement", json("belowBar"));
  EXPECT_EQ(placementChanges, 1);
  settings->applySetting("sounds", json(false));
  EXPECT_EQ(displayChanges + autoUpdateChanges + placementChanges, 3);
  // Every accepted change, including "sounds", sends one settings answer, which makes four.
  EXPECT_EQ(takeCommands().size(), 4u);
}

TEST_F(SettingsTest, AChangeThatCannotBeStoredShowsAsNotMadeWithANote) {
  fake.userDefaults.stored["quorin.display"] = std::string("mouse");
  // When the defaults cannot be written, the answer reports the value that is still stored, not
  // the one asked for.
  fake.userDefaults.writable = false;
  settings->applySetting("display", json("builtin"));
  json data = onlySettings();
  EXPECT_EQ(data["display"], "mouse");
  EXPECT_EQ(data["note"], "Couldn\u2019t save the setting: the settings "
                          "file can\u2019t be written");
  // The display callback runs only after a successful store, so a refused write leaves the panel
  // where it is.
  EXPECT_EQ(displayChanges, 0) << "nothing changed to follow";

  fake.userDefaults.writable = true;
  settings->applySetting("display", json("builtin"));
  data = onlySettings();
  EXPECT_EQ(data["display"], "builtin");
  EXPECT_FALSE(data.contains("note"));
}

// Only JSON true registers the login item. False, the string "true", 1 and an absent value all
// unregister. Each attempt starts from an enabled item so that the report of false comes from the
// unregister call.
TEST_F(SettingsTest, LaunchAtLoginRegistersOnlyForTrue) {
  settings->applySetting("launchAtLogin", json(true));
  EXPECT_EQ(onlySettings()["launchAtLogin"], true);
  for (const std::optional<json> &value :
       {std::optional<json>(false), std::optional<json>("true"),
        std::optional<json>(1), std::optional<json>()}) {
    fake.loginItem.current = platform::LoginItemStatus::enabled;
    settings->applySetting("launchAtLogin", value);
    EXPECT_EQ(onlySettings()["launchAtLogin"], false);
  }
  EXPECT_EQ(fake.loginItem.calls,
            (std::vector<std::string>{"register", "unregister", "unregister",
                                      "unregister", "unregister"}));
  // The login item lives only with the platform's login-item service, and nothing about it is
  // written to the defaults.
  EXPECT_TRUE(fake.userDefaults.stored.empty());
}

TEST_F(SettingsTest, AFailedLoginItemChangeAnswersWithANote) {
  // The failure text set on the fake is copied into the note after the "Login item: " prefix, as
  // the next expectation shows.
  fake.loginItem.failure = "cannot write /x/autostart: Permission denied";
  settings->applySetting("launchAtLogin", json(true));
  json data = onlySettings();
  EXPECT_EQ(data["note"], "Login item: cannot write /x/autostart: "
                          "Permission denied");
  // The answer reports the item's real status rather than the request, so a failed register leaves
  // it off and a failed unregister of an enabled item leaves it on.
  EXPECT_EQ(data["launchAtLogin"], false);

  fake.loginItem.current = platform::LoginItemStatus::enabled;
  settings->applySetting("launchAtLogin", json(false));
  data = onlySettings();
  EXPECT_EQ(data["note"].get<std::string>().rfind("Login item: ", 0), 0u);
  EXPECT_EQ(data["launchAtLogin"], true);
}

TEST_F(SettingsTest, OpensTheRunningDesktopsStartupSettingsFirst) {
  // XDG_CURRENT_DESKTOP holds colon-separated names. The entry matching one of them is tried
  // first, and since the fake opens it, no other entry or folder is tried.
  fake.processInfo.env = {{"XDG_CURRENT_DESKTOP", "ubuntu:XFCE"}};
  settings->openLoginItems();
  EXPECT_EQ(fake.workspace.openedApplications,
            std::vector<std::string>{"xfce-session-settings.desktop"});
  EXPECT_TRUE(fake.workspace.openedURLs.empty());
  // Opening the login-item settings sends nothing to the page.
  EXPECT_TRUE(takeCommands().empty());
}

TEST_F(SettingsTest, WithoutStartupSettingsOpensTheAutostartFolder) {
  // With every application launch failing, all six startup-settings entries are tried in this
  // order before the folder is opened.
  fake.workspace.opens = false;
  fake.loginItem.folderPath = "/home/a b/.config/autostart%";
  settings->openLoginItems();
  EXPECT_EQ(
      fake.workspace.openedApplications,
      (std::vector<std::string>{
          "gnome-session-properties.desktop", "kcm_autostart.desktop",
          "xfce-session-settings.desktop", "cinnamon-settings-startup.desktop",
          "mate-session-properties.desktop", "lxqt-config-session.desktop"}));
  // The folder path becomes a file URL with percent-encoding: the space becomes %20 and the
  // literal % becomes %25.
  EXPECT_EQ(
      fake.workspace.openedURLs,
      std::vector<std::string>{"file:///home/a%20b/.config/autostart%25"});

  fake.workspace.openedURLs.clear();
  // Without a folder path, nothing is opened once the applications have failed.
  fake.loginItem.folderPath.reset();
  settings->openLoginItems();
  EXPECT_TRUE(fake.workspace.openedURLs.empty());
}
