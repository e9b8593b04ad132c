#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

// What the status item shows, as the page last reported it.
struct StatusMenuState {
  std::string currentBotName;
  std::string currentCallPhase;
  std::vector<std::map<std::string, std::string>> rosterBots;
  std::string selectedBotId;
};

// What the menu's items do, besides opening the desktop application and
// quitting, which the menu does itself. Each runs on the main thread.
struct StatusMenuActions {
  std::function<void()> toggleRazodExpand;
  std::function<void()> toggleVoiceCall;
  std::function<void(const std::string &botId)> selectBotFromMenu;
};

// The application's item in the desktop's status area: the current bot and
// call state as its title, and a menu with the panel toggle, the voice call,
// the bot roster, the desktop application and quitting. Main thread only.
class StatusMenu {
public:
  // `desktopApplication` is a desktop entry id or an executable path; empty
  // when the build names none.
  StatusMenu(platform::Platform &platform, StatusMenuActions actions,
             std::string desktopApplication);
  StatusMenu(const StatusMenu &) = delete;
  StatusMenu &operator=(const StatusMenu &) = delete;

  // Puts the item into the status area; once per process.
  void makeStatusItem();
  bool hasStatusItem() const { return statusItem_ != nullptr; }
  // Sets the item's title from the bot and call phase.
  void updateStatusItemAppearance(const StatusMenuState &state);
  // Replaces the item's menu with one built from `state`.
  void rebuildStatusMenu(const StatusMenuState &state);
  void openDesktopApp();
  void quitApp();

  // The item's title: a microphone during a call, else a star, then the bot.
  static std::string statusTitle(const StatusMenuState &state);
  // The menu for `state`.
  std::vector<platform::MenuItem> menuItems(const StatusMenuState &state);

private:
  std::string applicationName();
  platform::MenuItem botItem(const std::string &id, const std::string &name,
                             const std::string &selectedBotId);

  platform::Platform &platform_;
  StatusMenuActions actions_;
  std::string desktopApplication_;
  std::shared_ptr<platform::StatusItem> statusItem_;
  // Menu actions hold this weakly and do nothing once it is gone.
  std::shared_ptr<StatusMenu *> self_;
};

// The desktop application the build names (QUORIN_DESKTOP_APP).
std::string builtInDesktopApplication();
