#include "bridge/MessageFields.h"
#include "bridge/PageCommands.h"
#include "bridge/PageMessages.h"
#include "shell/AppDelegate.h"

#include <utility>

using namespace MessageFields;
using nlohmann::json;

// The page's messages, each routed to the part that handles it. Handlers
// run on the main thread while the controller lives.
void AppDelegate::routePageMessages() {
  // The router belongs to the controller, so its rows may hold `this`.
  auto on = [this](std::string_view type, auto handler) {
    router.route(type,
                 [this, handler](const json &body) { handler(*this, body); });
  };
  on(PageMessage::hitRect,
     [](AppDelegate &a, const json &b) { a.handleHitRectMessage(b); });
  on(PageMessage::rosterLoaded,
     [](AppDelegate &a, const json &b) { a.handleRosterLoadedMessage(b); });
  on(PageMessage::audioStart,
     [](AppDelegate &a, const json &) { a.audioController.start(); });
  on(PageMessage::audioPlay, [](AppDelegate &a, const json &b) {
    if (auto base64 = string(b, "base64"))
      a.audioController.playBase64Pcm16(*base64);
  });
  on(PageMessage::audioStopPlayback,
     [](AppDelegate &a, const json &) { a.audioController.stopPlayback(); });
  on(PageMessage::audioSetMuted, [](AppDelegate &a, const json &b) {
    a.audioController.setMuted(boolean(b, "muted").value_or(false));
  });
  on(PageMessage::audioStop,
     [](AppDelegate &a, const json &) { a.audioController.stop(); });
  on(PageMessage::focusInput, [](AppDelegate &a, const json &) {
    a.focusRazodPanel();
    a.channel.send(PageCommands::focusInput());
  });
  on(PageMessage::cursor, [](AppDelegate &a, const json &b) {
    a.presenter->applyCursorKind(string(b, "kind"));
  });
  on(PageMessage::keyWindow,
     [](AppDelegate &a, const json &) { a.focusRazodPanel(); });
  // There is no system dictation service to start on Linux; the field
  // still gets the focus so the user can dictate with their own tool.
  on(PageMessage::startDictation,
     [](AppDelegate &a, const json &) { a.focusRazodPanel(); });
  on(PageMessage::elevenKeySave, [](AppDelegate &a, const json &b) {
    a.elevenLabs->saveElevenKey(string(b, "key").value_or(""));
  });
  on(PageMessage::elevenKeyRemove,
     [](AppDelegate &a, const json &) { a.elevenLabs->removeElevenKey(); });
  on(PageMessage::elevenToken, [](AppDelegate &a, const json &b) {
    a.elevenLabs->requestElevenToken(string(b, "reqId").value_or(""));
  });
  on(PageMessage::settingsGet,
     [](AppDelegate &a, const json &) {
       a.settings->sendSettings(std::nullopt);
     });
  on(PageMessage::settingsSet, [](AppDelegate &a, const json &b) {
    auto *value = find(b, "value");
    a.settings->applySetting(string(b, "key").value_or(""),
                             value ? std::optional<json>(*value)
                                   : std::nullopt);
  });
  on(PageMessage::updateCheck,
     [](AppDelegate &a, const json &) { a.updater->check(); });
  on(PageMessage::updateDownload,
     [](AppDelegate &a, const json &) { a.updater->download(); });
  on(PageMessage::updateInstall,
     [](AppDelegate &a, const json &) { a.updater->installAndRelaunch(); });
  on(PageMessage::openLoginItems,
     [](AppDelegate &a, const json &) { a.settings->openLoginItems(); });
  on(PageMessage::shareUsage, [](AppDelegate &a, const json &b) {
    a.usageSharing.shareUsage(string(b, "action").value_or("copy"),
                              string(b, "png").value_or(""),
                              string(b, "text").value_or(""));
  });
  on(PageMessage::quitApp,
     [](AppDelegate &a, const json &) { a.platform.application.terminate(); });
  on(PageMessage::captureRegion,
     [](AppDelegate &a, const json &) { a.regionScreenshot.captureRegion(); });
}

void AppDelegate::userContentController(
    const platform::ScriptMessage &message) {
  router.receive(message);
}

void AppDelegate::sendCommandToWeb(const nlohmann::json &command) {
  channel.send(command);
}

void AppDelegate::handleHitRectMessage(const json &body) {
  const platform::Rect &fallback = PanelPresenter::defaultHitRect;
  presenter->setHitRect(
      {{number(body, "x").value_or(fallback.origin.x),
        number(body, "y").value_or(fallback.origin.y)},
       {number(body, "width").value_or(fallback.size.width),
        number(body, "height").value_or(fallback.size.height)}});
  bool wasOpen = page.isRazodOpen;
  page.isRazodOpen = boolean(body, "isOpen").value_or(false);
  page.isTypingInRazod = boolean(body, "isTyping").value_or(false);
  updateExpandedNavigationHotKeys(page.isRazodOpen,
                                  page.isRazodOpen && !page.isTypingInRazod);
  if (page.isRazodOpen && !wasOpen)
    focusRazodPanel();
  if (auto name = string(body, "botName"); name && !name->empty())
    page.currentBotName = *name;
  if (auto phase = string(body, "callPhase"))
    page.currentCallPhase = *phase;
  updateStatusItemAppearance();
  rebuildStatusMenu();
  if (!pageIsUp_) {
    pageIsUp_ = true;
    if (auto action = std::exchange(pendingAction_, std::nullopt))
      activateAction(*action);
  }
}

void AppDelegate::handleRosterLoadedMessage(const json &body) {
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
      page.rosterBots = std::move(roster);
  }
  if (auto selected = string(body, "selectedBotId"))
    page.selectedBotId = *selected;
  rebuildStatusMenu();
}

void AppDelegate::focusRazodPanel() {
  if (!panel)
    return;
  panel->setIgnoresMouseEvents(false);
  platform.application.activateIgnoringOtherApps();
  panel->makeKeyAndOrderFront();
  panel->focusWebView();
}
