#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/PageState.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/StatusItem.h"
#include "platform/Workspace.h"

// What the menu's items do, besides opening the desktop application and
// quitting, which the menu does itself. Each runs on the main thread.
struct StatusMenuActions {
  std::function<void()> toggleRazodExpand;
  std::function<void()> toggleVoiceCall;
  std::function<void(const std::string &botId)> selectBotFromMenu;
  // The keys in effect for the first two items, as the user reads them ("" for
  // none); without these the items name Alt+Space and Ctrl+Shift+G.
  std::function<std::string()> toggleShortcutLabel;
  std::function<std::string()> voiceShortcutLabel;
};

// The application's item in the desktop's status area: the current bot and
// call state as its title, and a menu with the panel toggle, the voice call,
// the bot roster, the desktop application and quitting. Main thread only.
class StatusMenu {
public:
  struct Services {
    platform::Application &application;
    platform::Bundle &bundle;
    platform::StatusBar &statusBar;
    platform::Workspace &workspace;
  };

  // Shows what `page` holds, which outlives the menu. `desktopApplication`
  // is a desktop entry id or an executable path; empty when the build names
  // none.
  StatusMenu(Services services, const PageState &page,
             StatusMenuActions actions, std::string desktopApplication);
  StatusMenu(const StatusMenu &) = delete;
  StatusMenu &operator=(const StatusMenu &) = delete;

  // Puts the item into the status area; once per process.
  void makeStatusItem();
  bool hasStatusItem() const { return statusItem_ != nullptr; }
  // Sets the item's title from the bot and call phase.
  void updateStatusItemAppearance();
  // Replaces the item's menu with one built from the page state.
  void rebuildStatusMenu();
  void openDesktopApp();
  void quitApp();

  // The item's title: a microphone during a call, else a star, then the bot.
  std::string statusTitle() const;
  std::vector<platform::MenuItem> menuItems();

private:
  std::string applicationName();
  platform::MenuItem botItem(const std::string &id, const std::string &name,
                             const std::string &selectedBotId);

  Services services_;
  const PageState &page_;
  StatusMenuActions actions_;
  std::string desktopApplication_;
  std::shared_ptr<platform::StatusItem> statusItem_;
  // What the item was last given, and the roster its menu was made from.
  std::string shownTitle_;
  std::optional<std::vector<platform::MenuItem>> shownMenu_;
  std::vector<std::map<std::string, std::string>> shownRoster_;
  // Menu actions hold this weakly and do nothing once it is gone.
  std::shared_ptr<StatusMenu *> self_;
};

// The desktop application the build names (QUORIN_DESKTOP_APP).
std::string builtInDesktopApplication();
