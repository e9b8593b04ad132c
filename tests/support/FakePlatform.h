#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeAudioEngine.h"
#include "VirtualClock.h"
#include "platform/Platform.h"

// Scripted stand-ins for every platform service. Each records what the logic
// asked of it in public fields, and tests set public fields to decide what it
// answers. Nothing here sleeps, starts a thread or touches the real system.

class FakeApplication : public platform::Application {
public:
  // Stores the lifecycle and calls didFinishLaunching, then `whileRunning`
  // when a test set it (the stand-in for the main loop), then returns.
  void run(platform::ApplicationLifecycle lifecycle) override;
  // Calls willTerminate on the first request only.
  void terminate() override;
  void activateIgnoringOtherApps() override { ++activations; }

  std::function<void()> whileRunning;
  platform::ApplicationLifecycle lifecycle;
  bool terminated = false;
  int terminateRequests = 0;
  int activations = 0;
};

class FakeChildProcess : public platform::ChildProcess {
public:
  bool isRunning() override { return running; }
  void terminate() override {
    ++terminateCalls;
    running = false;
  }

  bool running = true;
  int terminateCalls = 0;
};

class FakeProcesses : public platform::Processes {
public:
  platform::SpawnResult spawn(const platform::ProcessLaunch &launch) override;

  // When set, the next spawn fails with this error text (then it is cleared).
  std::optional<std::string> failNextSpawn;
  // Every launch asked for, failed ones included.
  std::vector<platform::ProcessLaunch> launches;
  // The processes handed out, in order.
  std::vector<std::shared_ptr<FakeChildProcess>> children;
};

struct SentRequest {
  platform::HttpRequest request;
  double sentAt = 0; // virtual time
  // The value of the first header with this name.
  std::optional<std::string> header(const std::string &name) const;
};

// Answers each request with `responder`, `delay` seconds after it was sent,
// as a main-queue task. The responder runs when the answer is delivered.
class FakeHttp : public platform::Http {
public:
  using Responder =
      std::function<platform::HttpResponse(const platform::HttpRequest &)>;

  explicit FakeHttp(VirtualClock &clock) : clock(clock) {}
  void send(platform::HttpRequest request,
            std::function<void(platform::HttpResponse)> completion) override;

  // Nothing listens: no HTTP response, as with a refused connection.
  static platform::HttpResponse refused(const platform::HttpRequest &);
  // A responder that answers every request with `status`.
  static Responder status(long status);

  Responder responder = refused;
  double delay = 0.01;
  std::vector<SentRequest> requests;

private:
  VirtualClock &clock;
};

class FakeFiles : public platform::Files {
public:
  bool isFile(const std::string &path) override;
  bool isExecutableFile(const std::string &path) override;
  std::optional<std::string> read(const std::string &path) override;

  // An executable counts as a file too.
  void addExecutable(const std::string &path) { executables.insert(path); }

  std::map<std::string, std::string> contents;
  std::set<std::string> executables;
  // The path of every read, in order.
  std::vector<std::string> reads;
};

class FakeProcessInfo : public platform::ProcessInfo {
public:
  std::map<std::string, std::string> environment() override { return env; }
  std::string homeDirectory() override { return home; }

  std::map<std::string, std::string> env;
  std::string home = "/home/tester";
};

class FakeBundle : public platform::Bundle {
public:
  std::string bundlePath() override { return path; }
  std::optional<std::string> resourcePath() override { return resources; }
  std::optional<std::string> infoString(const std::string &key) override;

  std::string path = "/Applications/Quorin.app";
  std::optional<std::string> resources =
      "/Applications/Quorin.app/Contents/Resources";
  std::map<std::string, std::string> info;
};

class FakeRandom : public platform::Random {
public:
  // Hands out nextByte, nextByte + 1, ... (wrapping), or fails when
  // `failing` is set.
  bool fill(std::uint8_t *bytes, std::size_t count) override;
  // Distinct upper-case version-4 UUIDs, numbered from 1.
  std::string uuidString() override;

  bool failing = false;
  std::uint8_t nextByte = 0;
  std::uint32_t uuidsMade = 0;
};

class FakeAlert : public platform::Alert {
public:
  void runModal(const platform::AlertContent &content) override;

  std::vector<platform::AlertContent> shown;
  // Runs while the alert is "on screen", before runModal returns.
  std::function<void(const platform::AlertContent &)> onRunModal;
};

class FakeLog : public platform::Log {
public:
  void line(const std::string &text) override { lines.push_back(text); }
  void debug(const std::string &text) override { debugLines.push_back(text); }

  std::vector<std::string> lines;
  std::vector<std::string> debugLines;
};

class FakeScreens : public platform::Screens {
public:
  std::vector<platform::Screen> screens() override { return list; }
  std::optional<platform::Screen> mainScreen() override { return main; }
  platform::Point mouseLocation() override { return mouse; }
  void observeChanges(std::function<void()> handler) override {
    handlers.push_back(std::move(handler));
  }
  // Tells every observer that the screens changed.
  void fireChange();

  std::vector<platform::Screen> list;
  std::optional<platform::Screen> main;
  platform::Point mouse;
  std::vector<std::function<void()>> handlers;
};

class FakePanel : public platform::Panel {
public:
  platform::Rect frame() override { return currentFrame; }
  void setFrame(const platform::Rect &frame) override {
    currentFrame = frame;
    frames.push_back(frame);
  }
  double alpha() override { return currentAlpha; }
  void setAlpha(double alpha) override { currentAlpha = alpha; }
  void setIgnoresMouseEvents(bool ignores) override {
    ignoring = ignores;
    calls.push_back(ignores ? "ignoreMouse" : "acceptMouse");
  }
  bool ignoresMouseEvents() override { return ignoring; }
  void orderFrontRegardless() override { calls.push_back("orderFront"); }
  void makeKeyAndOrderFront() override { calls.push_back("makeKey"); }
  void focusWebView() override { calls.push_back("focusWebView"); }

  platform::Rect currentFrame;
  double currentAlpha = 1;
  bool ignoring = false;
  std::vector<platform::Rect> frames; // every frame set, in order
  std::vector<std::string> calls;     // the other operations, in order
};

class FakeWebView : public platform::WebView {
public:
  void evaluateJavaScript(const std::string &script) override {
    scripts.push_back(script);
  }
  void load(const std::string &url, double timeout) override {
    loads.emplace_back(url, timeout);
  }
  void paste() override { ++pastes; }

  std::vector<std::string> scripts;
  int pastes = 0;
  std::vector<std::pair<std::string, double>> loads;
  platform::WebViewConfiguration configuration;
  platform::WebViewDelegate delegate;
};

class FakePanelFactory : public platform::PanelFactory {
public:
  std::shared_ptr<platform::Panel>
  makePanel(const platform::Rect &frame) override;
  std::shared_ptr<platform::WebView>
  makeWebView(platform::Panel &panel,
              const platform::WebViewConfiguration &configuration,
              platform::WebViewDelegate delegate) override;

  std::vector<std::shared_ptr<FakePanel>> panels;
  std::vector<std::shared_ptr<FakeWebView>> webViews;
};

class FakeUserDefaults : public platform::UserDefaults {
public:
  void registerDefaults(
      const std::map<std::string, platform::DefaultsValue> &defaults) override;
  std::optional<platform::DefaultsValue> value(const std::string &key) override;
  void set(const std::string &key,
           const platform::DefaultsValue &value) override {
    stored[key] = value;
  }
  void remove(const std::string &key) override { stored.erase(key); }

  std::map<std::string, platform::DefaultsValue> registered;
  std::map<std::string, platform::DefaultsValue> stored;
};

class FakeEventMonitor : public platform::EventMonitor {};

// Records the monitors; a test delivers events with moveTo/click.
class FakeEventMonitors : public platform::EventMonitors {
public:
  struct Monitor {
    bool global;
    platform::PointerEventMask mask;
    std::function<void(platform::PointerEvent)> handler;
  };
  std::shared_ptr<platform::EventMonitor> addGlobalMonitor(
      platform::PointerEventMask mask,
      std::function<void(platform::PointerEvent)> handler) override {
    monitors.push_back({true, mask, std::move(handler)});
    return std::make_shared<FakeEventMonitor>();
  }
  std::shared_ptr<platform::EventMonitor> addLocalMonitor(
      platform::PointerEventMask mask,
      std::function<void(platform::PointerEvent)> handler) override {
    monitors.push_back({false, mask, std::move(handler)});
    return std::make_shared<FakeEventMonitor>();
  }
  // Hands `event` to every monitor of that kind whose mask holds it.
  void deliver(platform::PointerEvent event, bool global = true) {
    for (auto &m : monitors)
      if (m.global == global && platform::contains(m.mask, event))
        m.handler(event);
  }

  std::vector<Monitor> monitors;
};

class FakeCursors : public platform::Cursors {
public:
  void install() override { ++installs; }
  void setForced(std::optional<platform::CursorKind> cursor) override {
    forced = cursor;
  }
  void set(platform::CursorKind cursor) override {
    shown.push_back(forced.value_or(cursor));
  }

  int installs = 0;
  std::optional<platform::CursorKind> forced;
  std::vector<platform::CursorKind> shown; // what appeared, in order
};

class FakeWorkspace : public platform::Workspace {
public:
  bool openURL(const std::string &url) override {
    openedURLs.push_back(url);
    return opens;
  }
  bool openApplication(const std::string &application) override {
    openedApplications.push_back(application);
    return opens;
  }
  void revealFiles(const std::vector<std::string> &paths) override {
    revealed.push_back(paths);
  }

  // What every open call answers.
  bool opens = true;
  std::vector<std::string> openedURLs;
  std::vector<std::string> openedApplications;
  std::vector<std::vector<std::string>> revealed;
};

// Registrations by identifier; a test presses a key with press().
class FakeHotKeys : public platform::HotKeys {
public:
  struct Registration : platform::HotKeyRegistration {
    platform::HotKey key;
    std::uint32_t identifier = 0;
    bool active = true;
  };

  void setHandler(std::function<void(std::uint32_t)> handler) override {
    this->handler = std::move(handler);
    ++handlersSet;
  }
  std::shared_ptr<platform::HotKeyRegistration>
  registerHotKey(const platform::HotKey &key,
                 std::uint32_t identifier) override;
  void unregisterHotKey(platform::HotKeyRegistration &registration) override;

  // What a press of `key` does on the desktop: the handler hears its
  // identifier when the key is registered. False when it went elsewhere.
  bool press(const platform::HotKey &key);
  // The identifiers registered now, in order of registration.
  std::vector<std::uint32_t> activeIdentifiers() const;

  std::function<void(std::uint32_t)> handler;
  int handlersSet = 0;
  // Keys another application holds: registering them fails.
  std::vector<platform::HotKey> heldElsewhere;
  // Every registration made, in order; unregistered ones stay, inactive.
  std::vector<std::shared_ptr<Registration>> registrations;
  // Identifiers in order of unregistration.
  std::vector<std::uint32_t> unregistered;
};

class FakeStatusItem : public platform::StatusItem {
public:
  void setTitle(const std::string &text) override { titles.push_back(text); }
  void setMenu(std::vector<platform::MenuItem> items) override {
    menu = std::move(items);
    ++menusSet;
  }
  // The item at `path` of titles (a submenu's title, then an item in it),
  // or nullptr.
  const platform::MenuItem *find(const std::vector<std::string> &path) const;
  // Chooses the item at `path` the way a user would; false when it does not
  // exist, is disabled or has no action.
  bool choose(const std::vector<std::string> &path);

  std::vector<std::string> titles; // every title set, in order
  std::vector<platform::MenuItem> menu;
  int menusSet = 0;
};

class FakeStatusBar : public platform::StatusBar {
public:
  std::shared_ptr<platform::StatusItem> makeStatusItem() override {
    if (!available)
      return nullptr;
    items.push_back(std::make_shared<FakeStatusItem>());
    return items.back();
  }

  bool available = true;
  std::vector<std::shared_ptr<FakeStatusItem>> items;
};

// All fakes together, wired into one platform::Platform for the logic.
struct FakePlatform {
  FakePlatform() = default;
  FakePlatform(const FakePlatform &) = delete;
  FakePlatform &operator=(const FakePlatform &) = delete;

  VirtualClock clock;
  FakeMainQueue mainQueue{clock};
  FakeBackgroundQueue background{clock};
  FakeApplication application;
  FakeProcesses processes;
  FakeHttp http{clock};
  FakeFiles files;
  FakeProcessInfo processInfo;
  FakeBundle bundle;
  FakeRandom random;
  FakeAlert alert;
  FakeLog log;
  FakeScreens screens;
  FakeUserDefaults userDefaults;
  FakePanelFactory panels;
  FakeEventMonitors eventMonitors;
  FakeCursors cursors;
  FakeWorkspace workspace;
  FakeAudioEngine audio;
  FakeHotKeys hotKeys;
  FakeStatusBar statusBar;

  platform::Platform platform{
      application,  mainQueue, background,    processes, http,      files,
      processInfo,  bundle,    random,        alert,     log,       screens,
      userDefaults, panels,    eventMonitors, cursors,   workspace, audio,
      hotKeys,      statusBar,
  };
};
