#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CursorKind.h"
#include "platform/Geometry.h"
#include "platform/Platform.h"
#include "platform/Screen.h"
#include "voice/NativeVoiceAudioController.h"

namespace platform {
class Panel;
class WebView;
class StatusItem;
class EventMonitor;
class HotKeyRegistration;
} // namespace platform

using HotKeyRef = std::shared_ptr<platform::HotKeyRegistration>;

// The application controller: owns every piece of mutable state of the notch
// and runs start-up and termination. Its operations are defined in the folder
// of the subsystem they belong to. Main thread only, except where noted.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
  static std::shared_ptr<AppDelegate> create(platform::Platform &platform);

  AppDelegate(const AppDelegate &) = delete;
  AppDelegate &operator=(const AppDelegate &) = delete;

  // --- state, in declaration order ---
  std::shared_ptr<platform::Panel> panel;
  std::shared_ptr<platform::WebView> webView;
  std::shared_ptr<platform::StatusItem> statusItem;
  std::shared_ptr<platform::ChildProcess> serverProcess;
  // Written once on the main thread before the server starts; the server-ready
  // step may fill it from the token file on a background thread while empty.
  std::optional<std::string> launchAuthToken;
  NativeVoiceAudioController audioController;
  static constexpr double panelWidth = 500.0;
  static constexpr double panelHeight = 500.0;
  platform::Rect hitRectInPanel{{144, 0}, {212, 56}};
  bool isRazodOpen = false;
  bool isTypingInRazod = false;
  std::string currentBotName = "Chief";
  std::string currentCallPhase = "idle";
  std::vector<std::map<std::string, std::string>> rosterBots;
  std::string selectedBotId;
  std::shared_ptr<platform::EventMonitor> globalMouseMonitor;
  std::shared_ptr<platform::EventMonitor> globalClickMonitor;
  std::optional<platform::Point> outsidePressStart;
  std::shared_ptr<platform::EventMonitor> localMouseMonitor;
  HotKeyRef toggleHotKeyRef;
  HotKeyRef voiceHotKeyRef;
  HotKeyRef leftArrowHotKeyRef;
  HotKeyRef rightArrowHotKeyRef;
  HotKeyRef escapeHotKeyRef;
  HotKeyRef pasteHotKeyRef;
  HotKeyRef jumpHotKeyRef;
  std::uint32_t razodScreenID = 0;
  bool isMovingBetweenScreens = false;
  bool isHoveringRazod = false;
  bool textCursorWanted = false;
  platform::CursorKind wantedCursor = platform::CursorKind::IBeam;
  std::shared_ptr<platform::Timer> cursorTimer;
  bool razodScreenHasHW = false;
  // Computed on first use.
  const std::string &elevenKeyHint();
  std::shared_ptr<platform::Timer> updateTimer;

  // --- application lifecycle (shell/AppDelegate.cpp) ---
  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  void startRazod(std::optional<platform::Screen> screen);
  void ensureNodeServerRunning(std::function<void()> completion);

  // --- launch token (server/LaunchAuthToken.cpp) ---
  std::optional<std::string> resolveLaunchAuthToken();

  // --- server process (server/EmbeddedServer.cpp) ---
  void spawnEmbeddedNodeServer(std::function<void()> completion);

  // --- verification (server/ServerVerification.cpp) ---
  void verifyOwnServer(int attempts, std::function<void()> completion);

  // --- page bridge (bridge/) ---
  // Checks where a page message comes from and runs its handler.
  void userContentController(const platform::ScriptMessage &message);
  // Sends one command to the page's window.__razodCommand; silently lost
  // without a web view or a page that defines the function.
  void sendCommandToWeb(const nlohmann::json &command);
  // Lets the panel take keyboard focus for the page's text field.
  void focusRazodPanel();
  void handleHitRectMessage(const nlohmann::json &body);
  void handleRosterLoadedMessage(const nlohmann::json &body);
  void handleCursorMessage(const nlohmann::json &body);

  // --- web content policy (server/WebContentPolicy.cpp) ---
  bool decidePolicy(const platform::NavigationAction &action);
  bool decideMediaCapture(const platform::MediaCaptureRequest &request);

  // --- panel and presentation (shell/PanelSetup.cpp, presentation/) ---
  void setupRazodPanel(std::optional<platform::Screen> screen);
  void sendCurrentScreenGeometry();
  void followCursorScreenIfNeeded();
  void repositionRazodPanel();
  void setPouchTucked(bool tucked, bool animated);
  void setupEventMonitors();
  // Pointer tracking: every pointer movement, and clicks in other apps.
  void handlePointerEvent();
  void handleClickEvent(platform::PointerEvent event);
  void installRazodSwizzle();
  void setTextCursor(bool wanted);

  // --- updates (update/) ---
  void startUpdateChecks();

  // --- operations whose subsystems are still to come (empty for now) ---
  void waitForPreviousCopy(std::function<void()> completion);
  void installHotKeyHandler();
  HotKeyRef registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                           std::uint32_t identifier);
  void unregisterHotKey(const HotKeyRef &ref);
  void updateExpandedNavigationHotKeys(bool active, bool includeArrows);
  std::shared_ptr<platform::StatusItem> makeStatusItem();
  void updateStatusItemAppearance();
  void rebuildStatusMenu();
  bool attachFromPasteboard();
  void captureRegion();
  void sendSettings(const std::optional<std::string> &note);
  void applySetting(const std::string &key,
                    const std::optional<nlohmann::json> &value);
  void openLoginItems();
  void shareUsage(const std::string &action, const std::string &base64,
                  const std::string &text);
  void saveElevenKey(const std::string &key);
  void removeElevenKey();
  void requestElevenToken(const std::string &reqId);

  platform::Platform &platform;

private:
  explicit AppDelegate(platform::Platform &platform);
  void moveToScreen(const platform::Screen &screen, bool wasHW, bool newHW);
  void collapseIfClickedOutside(platform::Point where);
  void finishVerification(bool checkPassed, int attempts,
                          std::function<void()> completion);
  void failServerVerification();

  std::optional<std::string> elevenKeyHintValue;
};

// The controller, for callbacks that carry no context of their own.
extern std::weak_ptr<AppDelegate> sharedAppDelegate;

// Carbon-style modifier bits used by the hot-key registrations.
namespace HotKeyModifier {
constexpr std::uint32_t command = 1u << 8;
constexpr std::uint32_t shift = 1u << 9;
constexpr std::uint32_t option = 1u << 11;
} // namespace HotKeyModifier

namespace QuorinApp {
// Creates the controller and runs the application until it terminates.
int main(platform::Platform &platform);
} // namespace QuorinApp
