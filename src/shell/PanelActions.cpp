#include "bridge/PageCommands.h"
#include "shell/AppDelegate.h"

// What the hot keys and the status menu ask of the panel and its page.

void AppDelegate::presentPanel() {
  panel->setIgnoresMouseEvents(false);
  platform.application.activateIgnoringOtherApps();
  panel->makeKeyAndOrderFront();
}

void AppDelegate::toggleRazodExpand() {
  if (!panel)
    return;
  presenter->repositionRazodPanel();
  presentPanel();
  // The page decides whether this opens or closes the panel.
  channel.send(PageCommands::toggleExpand());
}

void AppDelegate::toggleVoiceCall() {
  if (!panel)
    return;
  presenter->repositionRazodPanel();
  presentPanel();
  channel.send(PageCommands::toggleVoiceCall());
}

void AppDelegate::handlePasteKey() {
  if (!page.isRazodOpen || !webView)
    return;
  // The paste key is taken from every application while the panel is
  // open, so the page's field gets the text from here.
  if (!attachFromPasteboard())
    webView->paste();
}

void AppDelegate::handleJumpKey() {
  if (page.isRazodOpen)
    channel.send(PageCommands::openPicker());
}

void AppDelegate::selectBotFromMenu(const std::string &botId) {
  page.selectedBotId = botId;
  if (!panel)
    return;
  // The menu follows the page's next report rather than this choice.
  presentPanel();
  channel.send(PageCommands::selectBot(botId));
}
