#include "bridge/PageCommands.h"
#include "bridge/PageMessages.h"
#include "shell/AppDelegate.h"

#include <utility>

// The page's messages, each routed, decoded, to the part that handles it.
// Handlers run on the main thread while the controller lives; the router
// belongs to the controller, so its rows may hold `this`.
void AppDelegate::routePageMessages() {
  router.route<HitRectMessage>(
      [this](const HitRectMessage &m) { handleHitRectMessage(m); });
  router.route<RosterLoadedMessage>(
      [this](const RosterLoadedMessage &m) { handleRosterLoadedMessage(m); });
  router.route(PageMessage::audioStart, [this] { audioController.start(); });
  router.route<AudioPlayMessage>([this](const AudioPlayMessage &m) {
    if (m.base64)
      audioController.playBase64Pcm16(*m.base64);
  });
  router.route(PageMessage::audioStopPlayback,
               [this] { audioController.stopPlayback(); });
  router.route<AudioSetMutedMessage>([this](const AudioSetMutedMessage &m) {
    audioController.setMuted(m.muted);
  });
  router.route(PageMessage::audioStop, [this] { audioController.stop(); });
  router.route(PageMessage::focusInput, [this] {
    focusRazodPanel();
    channel.send(PageCommands::focusInput());
  });
  router.route<CursorMessage>(
      [this](const CursorMessage &m) { presenter->applyCursorKind(m.kind); });
  router.route(PageMessage::keyWindow, [this] { focusRazodPanel(); });
  // There is no system dictation service to start on Linux; the field
  // still gets the focus so the user can dictate with their own tool.
  router.route(PageMessage::startDictation, [this] { focusRazodPanel(); });
  router.route<ElevenKeySaveMessage>([this](const ElevenKeySaveMessage &m) {
    elevenLabs->saveElevenKey(m.key);
  });
  router.route(PageMessage::elevenKeyRemove,
               [this] { elevenLabs->removeElevenKey(); });
  router.route<ElevenTokenMessage>([this](const ElevenTokenMessage &m) {
    elevenLabs->requestElevenToken(m.reqId);
  });
  router.route(PageMessage::settingsGet,
               [this] { settings->sendSettings(std::nullopt); });
  router.route<SettingsSetMessage>([this](const SettingsSetMessage &m) {
    settings->applySetting(m.key, m.value);
  });
  router.route(PageMessage::updateCheck, [this] { updater->check(); });
  router.route(PageMessage::updateDownload, [this] { updater->download(); });
  router.route(PageMessage::updateInstall,
               [this] { updater->installAndRelaunch(); });
  router.route(PageMessage::openLoginItems,
               [this] { settings->openLoginItems(); });
  router.route<ShareUsageMessage>([this](const ShareUsageMessage &m) {
    usageSharing.shareUsage(m.action, m.png, m.text);
  });
  router.route(PageMessage::quitApp,
               [this] { platform.application.terminate(); });
  router.route(PageMessage::captureRegion,
               [this] { regionScreenshot.captureRegion(); });
}

void AppDelegate::userContentController(
    const platform::ScriptMessage &message) {
  router.receive(message);
}

void AppDelegate::sendCommandToWeb(const nlohmann::json &command) {
  channel.send(command);
}

void AppDelegate::handleHitRectMessage(const HitRectMessage &message) {
  presenter->setHitRect(message.rect(PanelPresenter::defaultHitRect));
  bool wasOpen = page.isRazodOpen;
  page.isRazodOpen = message.isOpen;
  page.isTypingInRazod = message.isTyping;
  updateExpandedNavigationHotKeys(page.isRazodOpen,
                                  page.isRazodOpen && !page.isTypingInRazod);
  if (page.isRazodOpen && !wasOpen)
    focusRazodPanel();
  if (message.botName && !message.botName->empty())
    page.currentBotName = *message.botName;
  if (message.callPhase)
    page.currentCallPhase = *message.callPhase;
  updateStatusItemAppearance();
  rebuildStatusMenu();
  if (!pageIsUp_) {
    pageIsUp_ = true;
    if (auto action = std::exchange(pendingAction_, std::nullopt))
      activateAction(*action);
  }
}

void AppDelegate::handleRosterLoadedMessage(
    const RosterLoadedMessage &message) {
  if (message.bots)
    page.rosterBots = *message.bots;
  if (message.selectedBotId)
    page.selectedBotId = *message.selectedBotId;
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
