#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "attachments/PasteboardAttachments.h"
#include "attachments/RegionScreenshot.h"
#include "bridge/MessageRouter.h"
#include "bridge/PageChannel.h"
#include "bridge/PageMessages.h"
#include "bridge/PageState.h"
#include "credentials/ElevenLabsCredentials.h"
#include "input/GlobalHotKeys.h"
#include "menu/StatusMenu.h"
#include "platform/Platform.h"
#include "platform/Screen.h"
#include "presentation/PanelPresenter.h"
#include "server/LocalServer.h"
#include "settings/Settings.h"
#include "sharing/UsageSharing.h"
#include "shell/PageRecovery.h"
#include "update/QuorinUpdater.h"
#include "update/UpdateSchedule.h"
#include "voice/NativeVoiceAudioController.h"

// The application controller: creates the parts, wires them to each other
// and to the page, and runs start-up and termination. Its public face is the
// application's three calls; each part owns its state, and the operations
// below forward to them. Main thread only.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
  static std::shared_ptr<AppDelegate> create(platform::Platform &platform);

  AppDelegate(const AppDelegate &) = delete;
  AppDelegate &operator=(const AppDelegate &) = delete;

  // --- application lifecycle, as QuorinApp::main hooks it up ---
  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  // An action asked for from outside ("toggle", "voice-call"), run once the
  // page is up.
  void activateAction(const std::string &action);

private:
  explicit AppDelegate(platform::Platform &platform);

  // --- the panel and its page ---
  std::shared_ptr<platform::Panel> panel;
  std::shared_ptr<platform::WebView> webView;
  PageState page;
  PageChannel channel;
  std::shared_ptr<LocalServer> server;
  std::shared_ptr<PanelPresenter> presenter;

  // --- the parts, each built once in the constructor ---
  NativeVoiceAudioController audioController;
  std::shared_ptr<QuorinUpdater> updater;
  UpdateSchedule updateSchedule;
  std::shared_ptr<Settings> settings;
  PasteboardAttachments pastedAttachments;
  platform::Platform &platform;
  MessageRouter router;
  std::shared_ptr<PageRecovery> pageRecovery;
  std::shared_ptr<GlobalHotKeys> hotKeys;
  std::shared_ptr<StatusMenu> statusMenu;
  RegionScreenshot regionScreenshot;
  UsageSharing usageSharing;
  std::shared_ptr<ElevenLabsCredentials> elevenLabs;

  // --- start-up (shell/AppDelegate.cpp, shell/PanelSetup.cpp) ---
  void waitForPreviousCopy(std::function<void()> completion);
  // Starts the notch, once: the voice key, the server and the screens'
  // observer, with the panel prepared meanwhile; the ready steps once the
  // server is verified. The launch gives no screen: the panel goes on the
  // preferred one.
  void startRazod(std::optional<platform::Screen> screen);
  void ensureNodeServerRunning(std::function<void()> completion);
  // Builds the panel and its web view, hidden and empty, while the server
  // is still being checked: after the check only the page's load remains.
  void prepareRazodPanel(std::optional<platform::Screen> screen);
  // Shows the panel (prepared now if it was not) and loads the page.
  void setupRazodPanel(std::optional<platform::Screen> screen);
  // Loads the page into the web view and reports the screen to it.
  void loadRazodPage();
  void startUpdateChecks();
  // The settings answer, as the key steps and the page ask for it.
  void sendSettings(const std::optional<std::string> &note);

  // --- the page (shell/PageRoutes.cpp) ---
  void userContentController(const platform::ScriptMessage &message);
  void sendCommandToWeb(const nlohmann::json &command);
  // Lets the panel take keyboard focus for the page's text field.
  void focusRazodPanel();
  void handleHitRectMessage(const HitRectMessage &message);
  void handleRosterLoadedMessage(const RosterLoadedMessage &message);

  // --- keyboard and status menu (shell/PanelActions.cpp) ---
  // Shows the panel and asks the page to open or close it.
  void toggleRazodExpand();
  // Shows the panel and asks the page to start or end the voice call.
  void toggleVoiceCall();
  // Pastes into the expanded panel: attachments first, else the text.
  void handlePasteKey();
  // Opens the page's bot picker while the panel is expanded.
  void handleJumpKey();
  // Records the bot and selects it in the page when there is a panel.
  void selectBotFromMenu(const std::string &botId);
  void updateExpandedNavigationHotKeys(bool active, bool includeArrows) {
    hotKeys->updateExpandedNavigationHotKeys(active, includeArrows);
  }
  void updateStatusItemAppearance() {
    statusMenu->updateStatusItemAppearance();
  }
  void rebuildStatusMenu() { statusMenu->rebuildStatusMenu(); }

  // --- attachments ---
  // True when the paste was taken over as attachments; false when the
  // caller should paste normally.
  bool attachFromPasteboard();

  void routePageMessages();
  void presentPanel();
  void failStartUp();
  void makeSettingsParts();

  // Whether the page has reported its state yet, and the outside action
  // waiting for that.
  bool pageIsUp_ = false;
  std::optional<std::string> pendingAction_;
};

namespace QuorinApp {
// Creates the controller and runs the application until it terminates.
int main(platform::Platform &platform);
} // namespace QuorinApp
