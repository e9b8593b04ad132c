#include "shell/AppDelegate.h"

std::weak_ptr<AppDelegate> sharedAppDelegate;

namespace {
constexpr std::uint32_t kSpaceKeyCode = 49;
constexpr std::uint32_t kGKeyCode = 5;
constexpr std::uint32_t kToggleHotKeyID = 1;
constexpr std::uint32_t kVoiceHotKeyID = 2;
constexpr int kVerificationAttempts = 24;
} // namespace

AppDelegate::AppDelegate(platform::Platform &platform) : platform(platform) {}

std::shared_ptr<AppDelegate> AppDelegate::create(platform::Platform &platform) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(platform));
}

void AppDelegate::applicationDidFinishLaunching() {
  // An X client may set the cursor on its own windows whether or not it is
  // active, so the background-cursor permission needs nothing here.
  installRazodSwizzle();
  sharedAppDelegate = weak_from_this();
  // No process-wide accessory mode exists on X11: the panel's window hints
  // (skip task bar and pager) keep the application out of docks and switchers.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  waitForPreviousCopy([weak] {
    auto self = weak.lock();
    if (!self)
      return;
    self->installHotKeyHandler();
    self->toggleHotKeyRef = self->registerHotKey(
        kSpaceKeyCode, HotKeyModifier::option, kToggleHotKeyID);
    self->startRazod(std::nullopt);
  });
}

void AppDelegate::startRazod(std::optional<platform::Screen> screen) {
  if (panel || serverProcess)
    return;
  voiceHotKeyRef =
      registerHotKey(kGKeyCode, HotKeyModifier::command | HotKeyModifier::shift,
                     kVoiceHotKeyID);

  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The platform outlives the controller, so its queue may be captured.
  platform::MainQueue *mainQueue = &platform.mainQueue;
  ensureNodeServerRunning([weak, screen, mainQueue] {
    mainQueue->async([weak, screen] {
      // Each ready step stands on its own: one that finds nothing to do does
      // not stop the next.
      if (auto self = weak.lock()) {
        self->statusItem = self->makeStatusItem();
        self->updateStatusItemAppearance();
        self->rebuildStatusMenu();
      }
      if (auto self = weak.lock())
        self->setupRazodPanel(screen);
      if (auto self = weak.lock())
        self->setupEventMonitors();
      if (auto self = weak.lock())
        self->startUpdateChecks();
    });
  });

  platform.screens.observeChanges([weak] {
    if (auto self = weak.lock())
      self->repositionRazodPanel();
  });
}

void AppDelegate::ensureNodeServerRunning(std::function<void()> completion) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  spawnEmbeddedNodeServer([weak, completion = std::move(completion)] {
    auto self = weak.lock();
    if (!self)
      return;
    self->verifyOwnServer(kVerificationAttempts, [weak, completion] {
      if (auto self = weak.lock())
        self->platform.log.debug("[ZarvoRazod] server verified");
      completion();
    });
  });
}

void AppDelegate::applicationWillTerminate() {
  audioController.stop();
  if (toggleHotKeyRef)
    unregisterHotKey(toggleHotKeyRef);
  if (voiceHotKeyRef)
    unregisterHotKey(voiceHotKeyRef);
  updateExpandedNavigationHotKeys(false, false);
  // The server is not waited for; it also exits with its parent.
  if (serverProcess && serverProcess->isRunning())
    serverProcess->terminate();
}

int QuorinApp::main(platform::Platform &platform) {
  // This scope holds the only strong reference for the life of the process.
  auto delegate = AppDelegate::create(platform);
  std::weak_ptr<AppDelegate> weak = delegate;
  platform.application.run({
      [weak] {
        if (auto self = weak.lock())
          self->applicationDidFinishLaunching();
      },
      [weak] {
        if (auto self = weak.lock())
          self->applicationWillTerminate();
      },
  });
  return 0;
}
