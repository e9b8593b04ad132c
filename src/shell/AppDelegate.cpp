#include "shell/AppDelegate.h"

#include "bridge/PageCommands.h"
#include "settings/InstalledCopy.h"
#include "settings/SettingDefaults.h"
#include "shell/PartServices.h"
#include "update/PreviousCopyWait.h"

AppDelegate::AppDelegate(platform::Platform &platform)
    : server(LocalServer::create(localServerServices(platform))),
      presenter(PanelPresenter::create(panelPresenterServices(platform), page,
                                       channel)),
      audioController(platform.audio, platform.mainQueue, platform.log),
      updater(QuorinUpdater::create(updaterServices(platform))),
      pastedAttachments(pastedAttachmentsServices(platform),
                        [this](const nlohmann::json &c) { channel.send(c); }),
      platform(platform),
      // The controller owns the only reference, so `this` outlives it.
      pageRecovery(PageRecovery::create(
          {.mainQueue = platform.mainQueue, .log = platform.log},
          [this] { loadRazodPage(); })),
      regionScreenshot(
          regionScreenshotServices(platform),
          [this](const nlohmann::json &c) { channel.send(c); },
          [this] { focusRazodPanel(); }),
      usageSharing(usageSharingServices(platform),
                   [this](const nlohmann::json &c) { channel.send(c); }) {
  // The parts belong to the controller, so their actions may hold `this`.
  hotKeys = std::make_shared<GlobalHotKeys>(
      GlobalHotKeys::Services{.mainQueue = platform.mainQueue,
                              .hotKeys = platform.hotKeys,
                              .userDefaults = platform.userDefaults,
                              .bundle = platform.bundle,
                              .files = platform.files},
      HotKeyActions{
          [this] { toggleRazodExpand(); },
          [this] { toggleVoiceCall(); },
          [this] { channel.send(PageCommands::prevBot()); },
          [this] { channel.send(PageCommands::nextBot()); },
          [this] { channel.send(PageCommands::escape()); },
          [this] { handlePasteKey(); },
          [this] { handleJumpKey(); },
          [this] {
            rebuildStatusMenu();
            // A page that shows its settings shows the new keys.
            if (pageIsUp_)
              sendSettings(std::nullopt);
          },
      });
  statusMenu = std::make_shared<StatusMenu>(
      StatusMenu::Services{.application = platform.application,
                           .bundle = platform.bundle,
                           .statusBar = platform.statusBar,
                           .workspace = platform.workspace},
      page,
      StatusMenuActions{
          [this] { toggleRazodExpand(); },
          [this] { toggleVoiceCall(); },
          [this](const std::string &botId) { selectBotFromMenu(botId); },
          [this] { return hotKeys->toggleLabel(); },
          [this] { return hotKeys->voiceLabel(); },
      },
      builtInDesktopApplication());
  makeSettingsParts();
  routePageMessages();
}

void AppDelegate::makeSettingsParts() {
  // The parts live exactly as long as the controller, which may therefore
  // be captured plainly.
  auto sendCommand = [this](const nlohmann::json &command) {
    channel.send(command);
  };
  elevenLabs = ElevenLabsCredentials::create(
      {.mainQueue = platform.mainQueue,
       .log = platform.log,
       .http = platform.http,
       .keychain = platform.keychain,
       .userDefaults = platform.userDefaults},
      {sendCommand, [this] { sendSettings(std::nullopt); }});
  settings =
      Settings::create({.userDefaults = platform.userDefaults,
                        .loginItem = platform.loginItem,
                        .screens = platform.screens,
                        .bundle = platform.bundle,
                        .processInfo = platform.processInfo,
                        .workspace = platform.workspace},
                       {sendCommand, [this] { return updater->state; },
                        [this](std::function<void(const std::string &)> use) {
                          elevenLabs->elevenKeyHint(std::move(use));
                        },
                        [this] {
                          // A collapsed panel moves to the newly preferred
                          // screen at once.
                          if (page.isRazodOpen)
                            return;
                          presenter->razodScreenID = 0;
                          presenter->followCursorScreenIfNeeded();
                        },
                        [this] { startUpdateChecks(); },
                        [this](const std::string &key,
                               const std::optional<nlohmann::json> &value) {
                          auto note = hotKeys->changeShortcut(key, value);
                          rebuildStatusMenu();
                          return note;
                        },
                        [this] { return hotKeys->shortcutSettings(); },
                        [this] { presenter->repositionRazodPanel(); }});
}

void AppDelegate::sendSettings(const std::optional<std::string> &note) {
  settings->sendSettings(note);
}

std::shared_ptr<AppDelegate> AppDelegate::create(platform::Platform &platform) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(platform));
}

void AppDelegate::applicationDidFinishLaunching() {
  // An X client may set the cursor on its own windows whether or not it is
  // active, so the background-cursor permission needs nothing here.
  presenter->installRazodSwizzle();
  // No process-wide accessory mode exists on X11: the panel's window hints
  // (skip task bar and pager) keep the application out of docks and switchers.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  waitForPreviousCopy([weak] {
    auto self = weak.lock();
    if (!self)
      return;
    self->hotKeys->installHotKeyHandler();
    platform::Alert *alert = &self->platform.alert;
    self->hotKeys->registerShortcuts(
        [alert](const std::string &summary, const std::string &body) {
          alert->notify(summary, body);
        });
    self->startRazod(std::nullopt);
  });
}

void AppDelegate::activateAction(const std::string &action) {
  if (action != "toggle" && action != "voice-call")
    return;
  // Until the page has reported itself, it could not act on the command;
  // the latest request waits for it.
  if (!pageIsUp_) {
    pendingAction_ = action;
    return;
  }
  if (action == "toggle")
    toggleRazodExpand();
  else
    toggleVoiceCall();
}

bool AppDelegate::attachFromPasteboard() {
  return pastedAttachments.attachFromPasteboard();
}

void AppDelegate::waitForPreviousCopy(std::function<void()> completion) {
  PreviousCopy::waitForPreviousCopy({.mainQueue = platform.mainQueue,
                                     .background = platform.background,
                                     .processes = platform.processes,
                                     .files = platform.files,
                                     .bundle = platform.bundle},
                                    std::move(completion));
}

void AppDelegate::startRazod(std::optional<platform::Screen> screen) {
  if (panel || server->serverProcess)
    return;
  hotKeys->registerVoiceHotKey();

  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // The platform outlives the controller, so its queue may be captured.
  platform::MainQueue *mainQueue = &platform.mainQueue;
  ensureNodeServerRunning([weak, screen, mainQueue] {
    mainQueue->async([weak, screen] {
      // Each ready step stands on its own: one that finds nothing to do does
      // not stop the next. The page's load goes first: its processes work
      // on it while the rest is set up.
      if (auto self = weak.lock())
        self->setupRazodPanel(screen);
      if (auto self = weak.lock()) {
        self->statusMenu->makeStatusItem();
        self->updateStatusItemAppearance();
        self->rebuildStatusMenu();
      }
      if (auto self = weak.lock())
        self->presenter->setupEventMonitors();
      if (auto self = weak.lock())
        self->startUpdateChecks();
    });
  });

  // The page processes start while the server does, and the panel with its
  // web view is built meanwhile; nothing is shown or loaded until the
  // server has proven itself ours.
  platform.panels.prepareWebViews();

  platform.screens.observeChanges([weak] {
    if (auto self = weak.lock())
      self->presenter->screenParametersChanged();
  });
  prepareRazodPanel(screen);
}

void AppDelegate::ensureNodeServerRunning(std::function<void()> completion) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  server->ensureNodeServerRunning(std::move(completion), [weak] {
    if (auto self = weak.lock())
      self->failStartUp();
  });
}

void AppDelegate::failStartUp() {
  platform.application.activateIgnoringOtherApps();
  platform.alert.runModal(
      {"Quorin couldn’t start",
       "Another app is using Quorin’s local port (4789), or Quorin’s files "
       "are damaged. Quit other copies of Quorin and open it again.",
       "Quit Quorin"});
  platform.application.terminate();
}

void AppDelegate::startUpdateChecks() {
  // A copy the package manager looks after is updated by it: the updater
  // is never started, so neither the schedule nor the page makes a check, and
  // no update error can arise.
  bool selfUpdating = !isPackageManaged(platform.bundle);
  if (selfUpdating)
    updater->start();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  updater->onChange = [weak](const nlohmann::json &state) {
    if (auto self = weak.lock())
      self->channel.send(PageCommands::update(state));
  };
  platform.userDefaults.registerDefaults(settingDefaults());
  updateSchedule.restart(
      platform.mainQueue,
      selfUpdating &&
          platform.userDefaults.boolValue("quorin.autoUpdate").value_or(false),
      updater);
}

void AppDelegate::applicationWillTerminate() {
  audioController.stop();
  hotKeys->unregisterAll();
  // The server is not waited for; it also exits with its parent.
  server->terminate();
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
      [weak](const std::string &action) {
        if (auto self = weak.lock())
          self->activateAction(action);
      },
  });
  return 0;
}
