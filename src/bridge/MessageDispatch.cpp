#include <array>
#include <string_view>

#include "bridge/MessageFields.h"
#include "server/ContentPolicy.h"
#include "shell/AppDelegate.h"
#include "update/QuorinUpdater.h"

namespace {

using Handler = void (*)(AppDelegate &, const nlohmann::json &);
using namespace MessageFields;

// Every message the page may post, in the order types are compared.
constexpr std::array<std::pair<std::string_view, Handler>, 23> kMessages{{
    {"hitRect", [](AppDelegate &a,
                   const nlohmann::json &b) { a.handleHitRectMessage(b); }},
    {"rosterLoaded",
     [](AppDelegate &a, const nlohmann::json &b) {
       a.handleRosterLoadedMessage(b);
     }},
    {"audioStart",
     [](AppDelegate &a, const nlohmann::json &) { a.audioController.start(); }},
    {"audioPlay",
     [](AppDelegate &a, const nlohmann::json &b) {
       if (auto base64 = string(b, "base64"))
         a.audioController.playBase64Pcm16(*base64);
     }},
    {"audioStopPlayback",
     [](AppDelegate &a, const nlohmann::json &) {
       a.audioController.stopPlayback();
     }},
    {"audioSetMuted",
     [](AppDelegate &a, const nlohmann::json &b) {
       a.audioController.setMuted(boolean(b, "muted").value_or(false));
     }},
    {"audioStop",
     [](AppDelegate &a, const nlohmann::json &) { a.audioController.stop(); }},
    {"focusInput",
     [](AppDelegate &a, const nlohmann::json &) {
       a.focusRazodPanel();
       a.sendCommandToWeb({{"action", "focusInput"}});
     }},
    {"cursor",
     [](AppDelegate &a, const nlohmann::json &b) { a.handleCursorMessage(b); }},
    {"keyWindow",
     [](AppDelegate &a, const nlohmann::json &) { a.focusRazodPanel(); }},
    // There is no system dictation service to start on Linux; the field
    // still gets the focus so the user can dictate with their own tool.
    {"startDictation",
     [](AppDelegate &a, const nlohmann::json &) { a.focusRazodPanel(); }},
    {"elevenKeySave",
     [](AppDelegate &a, const nlohmann::json &b) {
       a.saveElevenKey(string(b, "key").value_or(""));
     }},
    {"elevenKeyRemove",
     [](AppDelegate &a, const nlohmann::json &) { a.removeElevenKey(); }},
    {"elevenToken",
     [](AppDelegate &a, const nlohmann::json &b) {
       a.requestElevenToken(string(b, "reqId").value_or(""));
     }},
    {"settingsGet",
     [](AppDelegate &a, const nlohmann::json &) {
       a.sendSettings(std::nullopt);
     }},
    {"settingsSet",
     [](AppDelegate &a, const nlohmann::json &b) {
       auto *value = find(b, "value");
       a.applySetting(string(b, "key").value_or(""),
                      value ? std::optional<nlohmann::json>(*value)
                            : std::nullopt);
     }},
    {"updateCheck",
     [](AppDelegate &, const nlohmann::json &) {
       QuorinUpdater::shared().check();
     }},
    {"updateDownload",
     [](AppDelegate &, const nlohmann::json &) {
       QuorinUpdater::shared().download();
     }},
    {"updateInstall",
     [](AppDelegate &, const nlohmann::json &) {
       QuorinUpdater::shared().installAndRelaunch();
     }},
    {"openLoginItems",
     [](AppDelegate &a, const nlohmann::json &) { a.openLoginItems(); }},
    {"shareUsage",
     [](AppDelegate &a, const nlohmann::json &b) {
       a.shareUsage(string(b, "action").value_or("copy"),
                    string(b, "png").value_or(""),
                    string(b, "text").value_or(""));
     }},
    {"quitApp",
     [](AppDelegate &a, const nlohmann::json &) {
       a.platform.application.terminate();
     }},
    {"captureRegion",
     [](AppDelegate &a, const nlohmann::json &) { a.captureRegion(); }},
}};

} // namespace

void AppDelegate::userContentController(
    const platform::ScriptMessage &message) {
  if (!message.isMainFrame)
    return;
  auto origin = parseURLOrigin(message.frameURL);
  if (!origin || !isOwnOrigin(*origin))
    return;
  const nlohmann::json &body = message.body;
  if (!body.is_object() || body.empty())
    return;
  auto type = string(body, "type");
  if (!type)
    return;
  for (const auto &[name, handler] : kMessages) {
    if (name == *type) {
      handler(*this, body);
      return;
    }
  }
}

void AppDelegate::handleHitRectMessage(const nlohmann::json &body) {
  hitRectInPanel = {
      {number(body, "x").value_or(144), number(body, "y").value_or(0)},
      {number(body, "width").value_or(212),
       number(body, "height").value_or(56)}};
  bool wasOpen = isRazodOpen;
  isRazodOpen = boolean(body, "isOpen").value_or(false);
  isTypingInRazod = boolean(body, "isTyping").value_or(false);
  updateExpandedNavigationHotKeys(isRazodOpen, isRazodOpen && !isTypingInRazod);
  if (isRazodOpen && !wasOpen)
    focusRazodPanel();
  if (auto name = string(body, "botName"); name && !name->empty())
    currentBotName = *name;
  if (auto phase = string(body, "callPhase"))
    currentCallPhase = *phase;
  updateStatusItemAppearance();
  rebuildStatusMenu();
}

void AppDelegate::handleRosterLoadedMessage(const nlohmann::json &body) {
  if (auto *bots = find(body, "bots"); bots && bots->is_array()) {
    std::vector<std::map<std::string, std::string>> roster;
    bool wellFormed = true;
    for (const auto &bot : *bots) {
      if (!bot.is_object()) {
        wellFormed = false;
        break;
      }
      std::map<std::string, std::string> entry;
      for (const auto &[key, value] : bot.items()) {
        if (!value.is_string()) {
          wellFormed = false;
          break;
        }
        entry[key] = value.get<std::string>();
      }
      if (!wellFormed)
        break;
      roster.push_back(std::move(entry));
    }
    if (wellFormed)
      rosterBots = std::move(roster);
  }
  if (auto selected = string(body, "selectedBotId"))
    selectedBotId = *selected;
  rebuildStatusMenu();
}

void AppDelegate::handleCursorMessage(const nlohmann::json &body) {
  auto kind = string(body, "kind");
  textCursorWanted = kind == "text" || kind == "pointer";
  wantedCursor = kind == "pointer" ? platform::CursorKind::PointingHand
                                   : platform::CursorKind::IBeam;
  setTextCursor(textCursorWanted);
}

void AppDelegate::focusRazodPanel() {
  if (!panel)
    return;
  panel->setIgnoresMouseEvents(false);
  platform.application.activateIgnoringOtherApps();
  panel->makeKeyAndOrderFront();
  panel->focusWebView();
}
